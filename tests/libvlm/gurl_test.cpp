/*
 * Checks gurl_resolve, which joins a reference to a base that has both a query and a fragment, and
 * gurl_parse, which splits an absolute address into scheme, host and port, including the inputs
 * each rejects.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gurl.h"

TEST(GUrl, ResolvesReferencesAgainstABase)
{
    const std::string base = "https://a.example/dir/sub/page.html?x=1#top";
    struct Case
    {
        const char* reference;
        const char* want;
    };
    // Dot segments that climb past the root stop at it; a query alone keeps the base path but
    // drops the fragment; a fragment alone keeps the query; an empty reference drops only the
    // fragment; and the resolved scheme is lowercased while the host keeps its case.
    const Case cases[] = {
        {"../x.html", "https://a.example/dir/x.html"},
        {"../../../../y", "https://a.example/y"},
        {"./a/./b/../c", "https://a.example/dir/sub/a/c"},
        {"/abs", "https://a.example/abs"},
        {"rel?q=1", "https://a.example/dir/sub/rel?q=1"},
        {"?q=2", "https://a.example/dir/sub/page.html?q=2"},
        {"#frag", "https://a.example/dir/sub/page.html?x=1#frag"},
        {"", "https://a.example/dir/sub/page.html?x=1"},
        {"//other.example/z", "https://other.example/z"},
        {"HTTP://C.example/", "http://C.example/"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> resolved = gurl_resolve(base, c.reference);
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(*resolved, c.want) << c.reference;
    }
    // A base that does not parse yields no result.
    EXPECT_FALSE(gurl_resolve("not an address", "x.html"));
}

TEST(GUrl, ReadsSchemeHostAndPort)
{
    // Scheme and host are lowercased, the user:pw part is not part of the host, and the port is
    // kept as text.
    const std::optional<GUrl> full = gurl_parse("HTTPS://User:pw@Example.COM:8443/p?q#f");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->scheme, "https");
    EXPECT_EQ(full->host, "example.com");
    EXPECT_EQ(full->port, "8443");

    // An IPv6 host keeps its brackets, and the port after them is still found.
    const std::optional<GUrl> ipv6 = gurl_parse("https://[::1]:8080/x");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "8080");

    // A space in the path does not stop parsing, and with no port given the field is empty.
    const std::optional<GUrl> plain = gurl_parse("https://example.com/a b");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port, "");

    // Rejected: an empty string, a host without a scheme, a bare path, and mailto, which has no
    // "//" authority.
    for (const char* bad : {"", "example.com/x", "/usr/bin/xterm", "mailto:someone@example.com"})
        EXPECT_FALSE(gurl_parse(bad)) << bad;
}
