#include "unrefpools.h"

#include <cstddef>

#include "gassert.h"
#include "refptr.h"

UnrefPools::~UnrefPools()
{
    for (Pool* p : active_)
        delete p;
    for (Pool* p : spare_)
        delete p;
}

UnrefPools::Pool* UnrefPools::push()
{
    Pool* pool;
    if (spare_.empty()) {
        pool = new Pool;
    } else {
        pool = spare_.back();
        spare_.pop_back();
    }
    active_.push_back(pool);
    return pool;
}

void UnrefPools::defer(GReferenced* obj)
{
    G_ASSERT(!active_.empty());
    active_.back()->push_back(obj);
}

void UnrefPools::pop(Pool* pool)
{
    while (!active_.empty()) {
        Pool* p = active_.back();
        // The pool stays innermost while its objects are released, so what
        // their destructors defer joins this same pass. Index, not iterator:
        // the vector may grow meanwhile.
        for (std::size_t i = 0; i < p->size(); ++i)
            (*p)[i]->unref();
        G_ASSERT(active_.back() == p);
        active_.pop_back();
        p->clear();
        spare_.push_back(p);
        if (p == pool)
            break;
    }
}
