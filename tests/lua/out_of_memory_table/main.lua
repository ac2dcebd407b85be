-- Grows until the address space runs out: the run ends with Lua's
-- "not enough memory" and status 1, also with the on-screen error on.
print("start")
grow = {}
for i = 1, 1e12 do grow[i] = {i} end
print("never")
