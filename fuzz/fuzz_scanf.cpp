// Formatted input from an untrusted stream. The first byte picks one of the
// formats below (the engine's own first: Lua's number read and the glyph
// list's "%d"); the rest is the stream, read until it stops matching.
// Every field has a width that fits its buffer, as callers must give.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gvfs.h"
#include "memfiles.h"

namespace {

constexpr size_t kText = 64;

struct Fields
{
    double d = 0;
    float f = 0;
    long double ld = 0;
    int i = 0, j = 0;
    long l = 0;
    long long ll = 0;
    unsigned u = 0;
    unsigned long long ull = 0;
    short h = 0;
    signed char hh = 0;
    void* p = nullptr;
    intmax_t jm = 0;
    ptrdiff_t pd = 0;
    size_t z = 0;
    int n = -1;
    char c[8] = {};
    char s[kText + 1] = {};
    char t[kText + 1] = {};
};

// One call; returns the count fscanf gives.
int scanOnce(GFILE* in, unsigned which, Fields* v)
{
    switch (which % 16) {
    case 0: return gvfs_fscanf(in, "%lf", &v->d);
    case 1: return gvfs_fscanf(in, "%d", &v->i);
    case 2: return gvfs_fscanf(in, "%i %x %o%n", &v->i, &v->u, &v->j, &v->n);
    case 3: return gvfs_fscanf(in, "%64s%n", v->s, &v->n);
    case 4: return gvfs_fscanf(in, "%64[^\n]%*c", v->s);
    case 5: return gvfs_fscanf(in, "%64[a-z0-9_-]=%64[^;];", v->s, v->t);
    case 6: return gvfs_fscanf(in, "%3c%n", v->c, &v->n);
    case 7: return gvfs_fscanf(in, "%f %Lf %le", &v->f, &v->ld, &v->d);
    case 8: return gvfs_fscanf(in, "%lld %llu %ld", &v->ll, &v->ull, &v->l);
    case 9: return gvfs_fscanf(in, "%hd %hhd %zu", &v->h, &v->hh, &v->z);
    case 10: return gvfs_fscanf(in, "%p", &v->p);
    case 11: return gvfs_fscanf(in, "%5d%3lf%2s", &v->i, &v->d, v->s);
    case 12: return gvfs_fscanf(in, " %% %*d %64[]x]%n", v->s, &v->n);
    case 13: return gvfs_fscanf(in, "%jd %td %a", &v->jm, &v->pd, &v->f);
    case 14: return gvfs_fscanf(in, "%*s %*[^,],%64[^,]", v->t);
    default: return gvfs_fscanf(in, "%d,%d;", &v->i, &v->j);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (memfiles::install(), true);
    (void)installed;
    if (size == 0)
        return 0;
    const unsigned which = data[0];
    memfiles::put("input.txt", data + 1, size - 1);

    GFILE* in = gvfs_fopen("input.txt", "r");
    if (!in)
        __builtin_trap();
    Fields v;
    // Each matching call consumes at least one byte, so this ends; the cap
    // only guards against a scanner that stops consuming.
    for (size_t calls = 0; calls <= size; ++calls) {
        v.n = -1;
        const int r = scanOnce(in, which, &v);
        if (r == EOF || r == 0)
            break;
        if (v.n > static_cast<int>(size))
            __builtin_trap(); // counted more characters than there are
        if (std::strlen(v.s) > kText || std::strlen(v.t) > kText)
            __builtin_trap();
        if (calls == size)
            __builtin_trap(); // matched more often than there are bytes
    }
    gvfs_fclose(in);
    return 0;
}
