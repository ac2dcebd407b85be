/*
 * Checks the Lua Matrix binding: reading and writing the six elements one at a time or all
 * together, and the argument errors. Calling setElements with no arguments resets the matrix to
 * identity, and nil constructor arguments take identity values.
 */
#include "bindertestutil.h"

TEST_F(BinderTest, MatrixElements)
{
    // Ty set to 0.1 prints back as 0.10000000149012, which shows that elements are stored at float
    // precision.
    EXPECT_EQ(output(R"(
        local m = Matrix.new()
        print(m:getElements())
        m:setM12(2) print(m:getElements())
        m:setElements(1, 2, 3, 4, 5, 6)
        print(m:getM11(), m:getM12(), m:getM21(), m:getM22(), m:getTx(), m:getTy())
        m:setM11(7) m:setM21(8) m:setM22(9) m:setTx(10) m:setTy(0.1)
        print(m:getElements())
        m:setElements() print(m:getElements())
        print(Matrix.new(2, nil, nil, 3):getElements())
    )"),
              "1\t0\t0\t1\t0\t0\n1\t2\t0\t1\t0\t0\n1\t2\t3\t4\t5\t6\n7\t2\t8\t9\t10\t0.10000000149012\n"
              "1\t0\t0\t1\t0\t0\n2\t0\t0\t3\t0\t0\n");
    EXPECT_EQ(run("Matrix.new():setM11()"), "test:1: bad argument #1 to 'setM11' (number expected, got no value)");
    EXPECT_EQ(run("Matrix.getTx(Sprite.new())"), "test:1: bad argument #1 to 'getTx' (Matrix expected, got table)");
    EXPECT_EQ(run("Matrix.new('a')"), "test:1: bad argument #1 to '?' (number expected, got string)");
}
