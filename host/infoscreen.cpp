/*
 * Draws the player's idle screen from a tiny dot font: two banners and one line per address, each
 * lit dot a square in one GraphicsBase batch. draw polls the address source every 60th call and
 * rebuilds the batch only when the list changed or on the first call. rebuild lays out the lines,
 * and addText turns each 'X' of a glyph's rows into four vertices and six indices.
 * infoscreen_localAddresses reads the up IPv4 interfaces through getifaddrs.
 */
#include "infoscreen.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <GLES/gl.h>

#include <cstring>
#include <utility>

#include "ogl.h"

namespace {

struct Glyph
{
    char c;
    const char* rows[5]; // 'X' a dot, '-' blank; all rows of one width
};

// The digits and the point the addresses need, and the letters of the two
// banners.
const Glyph kGlyphs[] = {
    {'0', {"-XX-", "X--X", "X--X", "X--X", "-XX-"}},
    {'1', {"-X-", "XX-", "-X-", "-X-", "XXX"}},
    {'2', {"-XX-", "X--X", "--X-", "-X--", "XXXX"}},
    {'3', {"XXX-", "---X", "-XX-", "---X", "XXX-"}},
    {'4', {"--XX", "-X-X", "X--X", "XXXX", "---X"}},
    {'5', {"XXXX", "X---", "XXX-", "---X", "XXX-"}},
    {'6', {"-XX-", "X---", "XXX-", "X--X", "-XX-"}},
    {'7', {"XXXX", "---X", "--X-", "--X-", "--X-"}},
    {'8', {"-XX-", "X--X", "-XX-", "X--X", "-XX-"}},
    {'9', {"-XX-", "X--X", "-XXX", "---X", "-XX-"}},
    {'.', {"-", "-", "-", "-", "X"}},
    {'A', {"-XX-", "X--X", "XXXX", "X--X", "X--X"}},
    {'C', {"-XX", "X--", "X--", "X--", "-XX"}},
    {'E', {"XXX", "X--", "XX-", "X--", "XXX"}},
    {'F', {"XXX", "X--", "XX-", "X--", "X--"}},
    {'I', {"XXX", "-X-", "-X-", "-X-", "XXX"}},
    {'L', {"X--", "X--", "X--", "X--", "XXX"}},
    {'M', {"X---X", "XX-XX", "X-X-X", "X---X", "X---X"}},
    {'N', {"X--X", "XX-X", "X-XX", "X--X", "X--X"}},
    {'O', {"-XX-", "X--X", "X--X", "X--X", "-XX-"}},
    {'P', {"XXX-", "X--X", "XXX-", "X---", "X---"}},
    {'V', {"X-X", "X-X", "X-X", "X-X", "-X-"}},
};

// A linear search of the table; nullptr when it has no glyph for c.
const Glyph* findGlyph(char c)
{
    for (const Glyph& g : kGlyphs)
        if (g.c == c)
            return &g;
    return nullptr;
}

// A banner is one glyph made of words: one blank column between letters,
// two between words.
struct Banner
{
    std::string rows[5];

    explicit Banner(const char* text)
    {
        // first keeps a blank column off the front of the first letter. Traced for "VELM 0.1": V
        // 3, E 3+1, L 3+1, M 5+1, the space 1, 0 4+1, the point 1+1, 1 3+1, so the banner is 29
        // columns wide.
        bool first = true;
        for (const char* p = text; *p; ++p) {
            // A space adds one blank column; the next letter's own leading blank makes the two
            // between words.
            if (*p == ' ') {
                for (std::string& row : rows)
                    row += "-";
                continue;
            }
            const Glyph* g = findGlyph(*p);
            for (int r = 0; r < 5; ++r)
                rows[r] += std::string(first ? "" : "-") + g->rows[r];
            first = false;
        }
    }
    int width() const { return static_cast<int>(rows[0].size()); }
};

// The version banner (selected by 'V') and the address banner ('I').
const Banner& versionBanner()
{
    // Built on first use and kept, so rebuilds do not lay out the banner again.
    static const Banner banner("VELM 0.1");
    return banner;
}

const Banner& addressBanner()
{
    static const Banner banner("LOCAL IP INFO");
    return banner;
}

// Calls fn(width, rows) for the glyph that c selects on screen.
template <typename Fn>
bool withGlyph(char c, Fn fn)
{
    // 'V' and 'I' are read as banner selectors, never as the font's letters.
    if (c == 'V' || c == 'I') {
        const Banner& b = c == 'V' ? versionBanner() : addressBanner();
        const char* rows[5];
        for (int r = 0; r < 5; ++r)
            rows[r] = b.rows[r].c_str();
        fn(b.width(), rows);
        return true;
    }
    const Glyph* g = findGlyph(c);
    // Only digits and the point draw on their own. A letter the table holds, such as 'A', returns
    // false and draws nothing; its rows serve the banners alone.
    if (!g || !(c == '.' || (c >= '0' && c <= '9')))
        return false;
    fn(static_cast<int>(std::strlen(g->rows[0])), g->rows);
    return true;
}

// 16-bit indices: four vertices a dot.
constexpr size_t kMaxVertices = 65536;

} // namespace

std::vector<std::string> infoscreen_localAddresses()
{
    std::vector<std::string> result;
    ifaddrs* list = nullptr;
    // When the interfaces cannot be read, the list is empty and nothing needs freeing.
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // Skips entries without an address, those that are not IPv4 and interfaces that are down.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)))
            continue;
        const std::string address = text;
        // The loopback is dropped, and so is any text holding a character other than a digit or a
        // point.
        if (address == "127.0.0.1" || address.find_first_not_of("0123456789.") != std::string::npos)
            continue;
        result.push_back(address);
    }
    freeifaddrs(list);
    return result;
}

std::vector<std::string> infoscreen_listenAddresses(const std::string& listen)
{
    // An empty or wildcard listen address is reachable on every local interface.
    if (listen.empty() || listen == "0.0.0.0")
        return infoscreen_localAddresses();
    return {listen};
}

// A null source falls back to the device's own interface addresses.
InfoScreen::InfoScreen(AddressSource source) : source_(source ? std::move(source) : infoscreen_localAddresses)
{
    batch_.setColor(0, 0, 0, 1);
}

int InfoScreen::glyphWidth(char c)
{
    int width = 0;
    withGlyph(c, [&](int w, const char* const*) { width = w; });
    return width;
}

void InfoScreen::draw()
{
    // Polls on calls 0, 60, 120 and so on, so a changed address appears within 60 draws.
    if (drawCount_ % 60 == 0) {
        std::vector<std::string> fresh = source_();
        // Only the refresh may allocate: the dots are rebuilt when the list
        // changed (or on the first draw).
        if (fresh != addresses_ || drawCount_ == 0) {
            addresses_ = std::move(fresh);
            rebuild();
        }
    }
    ++drawCount_;

    // Clears to white each frame under the black dots set in the constructor.
    oglClear(1, 1, 1, 1);
    batch_.draw();
}

void InfoScreen::rebuild()
{
    // Emptied first, or each rebuild would add its dots to the last one's.
    batch_.indices.clear();
    batch_.vertices.clear();
    // Positions are in dots of the given size. The version banner starts at column 2 and row 2
    // with 3-pixel dots, at pixel (6, 6). The address banner fills rows 32 to 36, pixels 96 to
    // 110.
    addText("V", 3, 2, 2);
    addText("I", 3, 2, 32);
    // Addresses use 4-pixel dots from row 30, at pixel 120, just below the banner's last pixel at
    // 110. Each line steps 7 rows: the glyph's 5 and 2 blank.
    int row = 30;
    for (const std::string& address : addresses_) {
        // The wildcard address, which a listen-address source can return, is not shown.
        if (address == "0.0.0.0")
            continue;
        addText(address, 4, 6, row);
        row += 7;
    }
}

void InfoScreen::addText(const std::string& text, int dotSize, int column, int row)
{
    const float s = static_cast<float>(dotSize);
    int c = column;
    for (char ch : text) {
        withGlyph(ch, [&](int w, const char* const* rows) {
            for (int r = 0; r < 5; ++r) {
                for (int i = 0; i < w; ++i) {
                    // A dot is added only while its four vertices fit: at 65532 vertices the last
                    // fits, with indices 65532 to 65535, and any later dot is dropped, so every
                    // index fits in 16 bits.
                    if (rows[r][i] != 'X' || batch_.vertices.size() + 4 > kMaxVertices)
                        continue;
                    // Column c+i and row row+r scaled by the dot size: the first dot of '1' at
                    // column 6 and row 30 with 4-pixel dots is x = 7·4 = 28, y = 120.
                    const float x = static_cast<float>(c + i) * s;
                    const float y = static_cast<float>(row + r) * s;
                    const auto base = static_cast<uint16_t>(batch_.vertices.size());
                    batch_.vertices.push_back({x, y});
                    batch_.vertices.push_back({x + s, y});
                    batch_.vertices.push_back({x, y + s});
                    batch_.vertices.push_back({x + s, y + s});
                    // Two triangles, (0, 1, 2) and (1, 3, 2), sharing the diagonal from vertex 1
                    // to vertex 2, fill the square.
                    for (int k : {0, 1, 2, 1, 3, 2})
                        batch_.indices.push_back(static_cast<uint16_t>(base + k));
                }
            }
            // Moves past the glyph and one blank column. A character without a glyph never reaches
            // this callback, so it takes no room.
            c += w + 1;
        });
    }
}
