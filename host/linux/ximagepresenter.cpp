/*
 * Loads libxcb (and libxcb-shm where it can) on first use, opens a connection of its own and
 * accepts the window only when its visual is 32-bit true colour with one byte for each channel,
 * noting which byte each channel takes. Each frame is turned top to bottom and into that layout by
 * convert, then either written into one of two halves of a shared-memory segment the server reads,
 * with waitForFrame and handleEvent following each half's completion or error, or sent in batches
 * of rows through the connection. A segment the server refuses sends every later frame through the
 * connection. An error on the window or the connection sets failed_, after which present only
 * returns false; the segment is made again whenever the frame's size changes.
 */
#include "ximagepresenter.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "lazylibrary.h"

namespace {

// Each function of libxcb and libxcb-shm the presenter calls.
#define VELMORA_XCB_FUNCTIONS(X)                                                                                       \
    X(xcb_connect)                                                                                                     \
    X(xcb_connection_has_error)                                                                                        \
    X(xcb_create_gc)                                                                                                   \
    X(xcb_depth_next)                                                                                                  \
    X(xcb_depth_visuals_iterator)                                                                                      \
    X(xcb_disconnect)                                                                                                  \
    X(xcb_flush)                                                                                                       \
    X(xcb_free_gc)                                                                                                     \
    X(xcb_generate_id)                                                                                                 \
    X(xcb_get_extension_data)                                                                                          \
    X(xcb_get_file_descriptor)                                                                                         \
    X(xcb_get_geometry)                                                                                                \
    X(xcb_get_geometry_reply)                                                                                          \
    X(xcb_get_maximum_request_length)                                                                                  \
    X(xcb_get_setup)                                                                                                   \
    X(xcb_get_window_attributes)                                                                                       \
    X(xcb_get_window_attributes_reply)                                                                                 \
    X(xcb_poll_for_event)                                                                                              \
    X(xcb_put_image)                                                                                                   \
    X(xcb_request_check)                                                                                               \
    X(xcb_screen_allowed_depths_iterator)                                                                              \
    X(xcb_screen_next)                                                                                                 \
    X(xcb_setup_pixmap_formats)                                                                                        \
    X(xcb_setup_pixmap_formats_length)                                                                                 \
    X(xcb_setup_roots_iterator)                                                                                        \
    X(xcb_visualtype_next)

// Optional: a missing one leaves only the connection's path.
#define VELMORA_XCB_SHM_FUNCTIONS(X)                                                                                   \
    X(xcb_shm_attach_checked)                                                                                          \
    X(xcb_shm_detach)                                                                                                  \
    X(xcb_shm_put_image)                                                                                               \
    X(xcb_shm_query_version)                                                                                           \
    X(xcb_shm_query_version_reply)

// One pointer for each listed function, typed from xcb's own declaration of it, filled in by
// loadXcb.
struct XcbApi
{
#define VELMORA_XCB_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_XCB_FUNCTIONS(VELMORA_XCB_POINTER)
    VELMORA_XCB_SHM_FUNCTIONS(VELMORA_XCB_POINTER)
#undef VELMORA_XCB_POINTER
    xcb_extension_t* shmId = nullptr;
    bool shm = false; // libxcb-shm is there
};

// One table for every presenter in the process; xcb() reads it once loadXcb has succeeded.
LazyApi<XcbApi> s_xcb;

// libxcb is needed; without libxcb-shm frames go through the connection.
bool loadXcb(std::string* error)
{
    return s_xcb.load(
        [](XcbApi& api, std::string* why) {
            // Static locals: each library object is made on the first load attempt and kept for
            // the process's lifetime.
            static LazyLibrary xcb(VELMORA_SONAME_XCB);
            static LazyLibrary xcbShm(VELMORA_SONAME_XCB_SHM);
            bool ok = true;
// `ok &&` stops at the first libxcb function that does not resolve, so its reason is the one left
// in why.
#define VELMORA_XCB_RESOLVE(name) ok = ok && xcb.resolve(api.name, #name, why);
            VELMORA_XCB_FUNCTIONS(VELMORA_XCB_RESOLVE)
#undef VELMORA_XCB_RESOLVE
            if (!ok)
                return false;
            // libxcb-shm's reasons are thrown away: without it the load still succeeds.
            std::string ignored;
            // shm stays true only when the extension's id and every listed libxcb-shm function
            // resolve.
            bool shm = xcbShm.resolve(api.shmId, "xcb_shm_id", &ignored);
#define VELMORA_XCB_RESOLVE(name) shm = shm && xcbShm.resolve(api.name, #name, &ignored);
            VELMORA_XCB_SHM_FUNCTIONS(VELMORA_XCB_RESOLVE)
#undef VELMORA_XCB_RESOLVE
            api.shm = shm;
            // Success needs libxcb alone.
            return true;
        },
        error);
}

// Only valid after loadXcb has succeeded, which create checks before anything else.
const XcbApi& xcb()
{
    return s_xcb.api();
}

// The longest the server may take to read a frame before it is written over.
constexpr auto kFrameReadTimeout = std::chrono::seconds(1);

// The byte a channel takes in a 4-byte pixel as it lies in memory: for mask 0x00ff0000 the shift
// is 16, so byte 2 with LSB-first order and 3 - 2 = 1 with MSB-first.
int byteOf(uint32_t mask, bool lsbFirst)
{
    const int shift = __builtin_ctz(mask);
    return lsbFirst ? shift / 8 : 3 - shift / 8;
}

// Red and blue swapped in little-endian words, one or four at a time.
template <class Words>
Words swapRedBlue(Words v)
{
    // A word read little-endian from bytes R, G, B, A is 0xAABBGGRR; alpha and green stay, blue
    // drops to the low byte and red rises to bits 16-23, giving 0xAARRGGBB, bytes B, G, R, A. The
    // same expression works on each lane of the vector type.
    return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
}

// One row of little-endian words, red and blue swapped or not, `pad` set:
// four pixels at a time.
void convertRow(const uint8_t* from, uint8_t* to, int width, bool swap, uint32_t pad)
{
    using Words = uint32_t __attribute__((vector_size(16)));
    // Words holds four 32-bit lanes (16 bytes); memcpy in and out assumes no alignment of either
    // buffer.
    int i = 0;
    for (; i + 4 <= width; i += 4) {
        Words v;
        std::memcpy(&v, from + 4 * i, sizeof v);
        v = (swap ? swapRedBlue(v) : v) | pad;
        std::memcpy(to + 4 * i, &v, sizeof v);
    }
    // The 0 to 3 pixels left: width 10 does 8 above and 2 here.
    for (; i < width; ++i) {
        uint32_t v;
        std::memcpy(&v, from + 4 * i, sizeof v);
        v = (swap ? swapRedBlue(v) : v) | pad;
        std::memcpy(to + 4 * i, &v, sizeof v);
    }
}

bool isByteMask(uint32_t mask)
{
    // Exactly eight contiguous bits starting on a byte boundary: 0x00ff0000 passes, 0x0ff00000
    // (shift 20) and 0x0000ffff fail.
    return mask != 0 && (mask >> __builtin_ctz(mask)) == 0xff && __builtin_ctz(mask) % 8 == 0;
}

} // namespace

// Members are destroyed after the destructor's body, so the disconnect here comes after
// ~XImagePresenter has detached the segment and freed the gc on this connection.
struct XImagePresenter::Connection
{
    xcb_connection_t* c = nullptr;
    ~Connection()
    {
        if (c)
            xcb().xcb_disconnect(c);
    }
};

// A presenter whose setUp fails is destroyed on return, its destructor releasing whatever setUp
// had made.
std::unique_ptr<XImagePresenter> XImagePresenter::create(uint32_t window, std::string* error, bool withoutSharedMemory)
{
    if (!loadXcb(error))
        return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<XImagePresenter> presenter(new XImagePresenter);
    if (!presenter->setUp(window, withoutSharedMemory, error))
        return nullptr;
    return presenter;
}

bool XImagePresenter::setUp(uint32_t window, bool withoutSharedMemory, std::string* error)
{
    const XcbApi& x = xcb();
    connection_ = std::make_unique<Connection>();
    // A null display name means $DISPLAY; xcb_connect returns a connection in an error state
    // rather than null, hence the check below.
    connection_->c = x.xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = connection_->c;
    if (x.xcb_connection_has_error(c)) {
        *error = "cannot connect to the X display";
        return false;
    }
    window_ = window;

    // Both requests go out before either reply is read; a reply that fails (the window gone) is
    // null and leaves the visual or depth 0. Replies are malloc'd, hence free.
    xcb_get_window_attributes_reply_t* attributes =
        x.xcb_get_window_attributes_reply(c, x.xcb_get_window_attributes(c, window), nullptr);
    xcb_get_geometry_reply_t* geometry = x.xcb_get_geometry_reply(c, x.xcb_get_geometry(c, window), nullptr);
    const xcb_visualid_t visualId = attributes ? attributes->visual : 0;
    depth_ = geometry ? geometry->depth : 0;
    std::free(attributes);
    std::free(geometry);
    if (!visualId || !depth_) {
        *error = "the window is not there";
        return false;
    }

    const xcb_setup_t* setup = x.xcb_get_setup(c);
    const xcb_visualtype_t* visual = nullptr;
    // Every depth of every screen is searched for the window's visual id; the outer loops stop
    // once it is found.
    for (auto screens = x.xcb_setup_roots_iterator(setup); screens.rem && !visual; x.xcb_screen_next(&screens)) {
        for (auto depths = x.xcb_screen_allowed_depths_iterator(screens.data); depths.rem && !visual;
             x.xcb_depth_next(&depths)) {
            for (auto visuals = x.xcb_depth_visuals_iterator(depths.data); visuals.rem; x.xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == visualId) {
                    visual = visuals.data;
                    break;
                }
            }
        }
    }
    // When several pixmap formats list this depth, the last one wins.
    int bitsPerPixel = 0;
    const xcb_format_t* formats = x.xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < x.xcb_setup_pixmap_formats_length(setup); ++i) {
        if (formats[i].depth == depth_)
            bitsPerPixel = formats[i].bits_per_pixel;
    }
    // 32 bits a pixel, 8 for each colour: rows are then whole 4-byte words
    // whatever the server's padding, and each channel is one byte.
    if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
        bitsPerPixel != 32 || !isByteMask(visual->red_mask) || !isByteMask(visual->green_mask) ||
        !isByteMask(visual->blue_mask)) {
        *error = "the window's pixels are not 32-bit true colour";
        return false;
    }
    // The server's byte order for image data decides which byte of a pixel each mask lands in.
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    redByte_ = byteOf(visual->red_mask, lsbFirst);
    greenByte_ = byteOf(visual->green_mask, lsbFirst);
    blueByte_ = byteOf(visual->blue_mask, lsbFirst);
    // The four byte indices sum to 0 + 1 + 2 + 3 = 6, so the pad is the one left: red 2, green 1,
    // blue 0 gives pad 3.
    padByte_ = 6 - redByte_ - greenByte_ - blueByte_;
    // Three distinct bytes, the fourth the pad: a visual whose masks overlap
    // would put the pad outside the pixel.
    if (redByte_ == greenByte_ || redByte_ == blueByte_ || greenByte_ == blueByte_) {
        *error = "the window's pixels are not 32-bit true colour";
        return false;
    }

    // Created unchecked: an error on it would only come back later as an event.
    gc_ = x.xcb_generate_id(c);
    // No exposures: the player redraws an uncovered window itself.
    const uint32_t noExposures = 0;
    x.xcb_create_gc(c, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    // Shared memory is offered only when libxcb-shm loaded, the server lists the extension and
    // answers the version query; the segment itself is made by present on the first frame.
    if (!withoutSharedMemory && x.shm) {
        const xcb_query_extension_reply_t* extension = x.xcb_get_extension_data(c, x.shmId);
        if (extension && extension->present) {
            xcb_shm_query_version_reply_t* version =
                x.xcb_shm_query_version_reply(c, x.xcb_shm_query_version(c), nullptr);
            shm_.offered = version != nullptr;
            std::free(version);
            // handleEvent tells a completion apart by this number, the extension's first event
            // plus XCB_SHM_COMPLETION.
            shm_.completionEvent = static_cast<uint8_t>(extension->first_event + XCB_SHM_COMPLETION);
        }
    }
    // Sends the gc's creation, which nothing else would flush before the first frame.
    x.xcb_flush(c);
    return true;
}

XImagePresenter::~XImagePresenter()
{
    // setUp stopped before there was a connection: nothing to free.
    if (!connection_ || !connection_->c)
        return;
    detachSegment();
    if (gc_)
        xcb().xcb_free_gc(connection_->c, gc_);
    xcb().xcb_flush(connection_->c);
}

bool XImagePresenter::attachSegment(int width, int height)
{
    detachSegment();
    const XcbApi& x = xcb();
    xcb_connection_t* c = connection_->c;
    // Room for two frames: 640 x 480 is 1,228,800 bytes a frame, frame 0 at offset 0 and frame 1
    // at frameBytes, 2,457,600 in all.
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int id = shmget(IPC_PRIVATE, 2 * frameBytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    // Attached read-only (the final 1): the server only reads the frames.
    const uint32_t segment = x.xcb_generate_id(c);
    // A server elsewhere (or in another container) cannot attach it: the
    // frames then go through the connection.
    xcb_generic_error_t* refused = x.xcb_request_check(c, x.xcb_shm_attach_checked(c, segment, id, 1));
    // Attached or not, the segment goes when the last user lets go of it.
    shmctl(id, IPC_RMID, nullptr);
    // The segment stays marked for removal, so detaching the process's mapping frees it.
    if (refused) {
        std::free(refused);
        shmdt(address);
        return false;
    }
    // Both halves start free and the first frame goes at offset 0.
    shm_.segment = segment;
    shm_.id = id;
    shm_.address = static_cast<uint8_t*>(address);
    shm_.frameBytes = frameBytes;
    shm_.width = width;
    shm_.height = height;
    shm_.next = 0;
    shm_.pending[0] = shm_.pending[1] = false;
    return true;
}

void XImagePresenter::detachSegment()
{
    if (!shm_.address)
        return;
    // Both frames read before the memory goes.
    waitForFrame(0);
    waitForFrame(1);
    // After a failure no detach request is sent on the connection.
    if (!failed_) {
        xcb().xcb_shm_detach(connection_->c, shm_.segment);
        xcb().xcb_flush(connection_->c);
    }
    shmdt(shm_.address);
    shm_.address = nullptr;
    shm_.id = -1;
}

void XImagePresenter::handleEvent(void* event)
{
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // The top bit only marks an event sent by another client, so it is masked off.
    const uint8_t type = generic->response_type & 0x7f;
    if (type == shm_.completionEvent && shm_.offered) {
        const auto* done = static_cast<const xcb_shm_completion_event_t*>(event);
        // present puts frame 0 at offset 0 and frame 1 at frameBytes, so any other offset is frame
        // 1.
        if (done->shmseg == shm_.segment)
            shm_.pending[done->offset == 0 ? 0 : 1] = false;
    } else if (type == 0) {
        // A put refused (the window gone): no completion will come for it,
        // and none of the later ones would show.
        const auto* error = static_cast<const xcb_generic_error_t*>(event);
        for (int i = 0; i < 2; ++i) {
            // The error's sequence is matched against the put that present recorded for each half.
            if (shm_.pending[i] && error->full_sequence == shm_.sequence[i]) {
                shm_.pending[i] = false;
                failed_ = true;
            }
        }
    }
    // Events are the receiver's to free, whatever their kind.
    std::free(event);
}

bool XImagePresenter::waitForFrame(int which)
{
    const XcbApi& x = xcb();
    xcb_connection_t* c = connection_->c;
    // On timeout the half is marked free and written over (a torn frame at worst) without setting
    // failed_.
    const auto deadline = std::chrono::steady_clock::now() + kFrameReadTimeout;
    while (shm_.pending[which] && !failed_) {
        // Events xcb has already read would not wake poll on the socket, so the queue is drained
        // before waiting.
        if (xcb_generic_event_t* event = x.xcb_poll_for_event(c)) {
            handleEvent(event);
            continue;
        }
        if (x.xcb_connection_has_error(c)) {
            failed_ = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            shm_.pending[which] = false;
            break;
        }
        // Wakes when the socket has data or the time left runs out; the loop then reads events or
        // sees the deadline passed.
        pollfd fd{x.xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    return !failed_;
}

void XImagePresenter::convert(const uint8_t* pixels, bool bgra, int width, int height, uint8_t* out) const
{
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const int red = bgra ? 2 : 0;
    const int blue = bgra ? 0 : 2;
    // The fourth byte is alpha to a 32-bit visual: opaque. A 24-bit one
    // ignores it.
    const bool opaque = depth_ == 32;
    // same: the source already has the server's byte order; swapped: only red and blue exchanged.
    // Both need green in byte 1.
    const bool same = red == redByte_ && greenByte_ == 1 && blue == blueByte_;
    const bool swapped = red == blueByte_ && greenByte_ == 1 && blue == redByte_;
    for (int y = 0; y < height; ++y) {
        // Destination row y comes from source row height - 1 - y: GL's bottom-up rows turned top
        // to bottom.
        const uint8_t* from = pixels + static_cast<size_t>(height - 1 - y) * rowBytes;
        uint8_t* to = out + static_cast<size_t>(y) * rowBytes;
        // A plain copy only when no pad byte has to be forced to 0xff.
        if (same && !opaque) {
            std::memcpy(to, from, rowBytes);
        } else if ((same || swapped) && std::endian::native == std::endian::little) {
            // Pad byte 3 gives 0xff000000; 0 leaves the source's fourth byte as it is.
            convertRow(from, to, width, swapped, opaque ? 0xffu << (8 * padByte_) : 0);
        } else {
            // Any other layout, byte by byte.
            for (int i = 0; i < width; ++i) {
                to[4 * i + redByte_] = from[4 * i + red];
                to[4 * i + greenByte_] = from[4 * i + 1];
                to[4 * i + blueByte_] = from[4 * i + blue];
                to[4 * i + padByte_] = opaque ? 0xff : from[4 * i + 3];
            }
        }
    }
}

bool XImagePresenter::present(const uint8_t* pixels, int width, int height, bool bgra)
{
    // Once failed, nothing more is shown.
    if (failed_ || width <= 0 || height <= 0)
        return false;
    // A segment is made on the first frame and again whenever the size changes.
    if (shm_.offered && (width != shm_.width || height != shm_.height || !shm_.address) &&
        !attachSegment(width, height)) {
        // Refused once (the server cannot reach our memory): through the
        // connection from now on.
        shm_.offered = false;
    }
    if (!shm_.offered)
        return presentThroughConnection(pixels, bgra, width, height);

    // Frames alternate between the halves; only the half written two frames ago must be read
    // first.
    const int frame = shm_.next;
    if (!waitForFrame(frame))
        return false;
    const uint32_t offset = static_cast<uint32_t>(frame * shm_.frameBytes);
    convert(pixels, bgra, width, height, shm_.address + offset);
    const XcbApi& x = xcb();
    xcb_connection_t* c = connection_->c;
    const xcb_void_cookie_t cookie =
        x.xcb_shm_put_image(c, window_, gc_, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0,
                            static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, depth_,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, 1, shm_.segment, offset);
    // Pending until its completion, an error for its sequence or waitForFrame's timeout.
    shm_.pending[frame] = true;
    shm_.sequence[frame] = cookie.sequence;
    shm_.next = frame ^ 1;
    x.xcb_flush(c);
    // The comma expression sets failed_ and yields false when the connection has broken.
    return !x.xcb_connection_has_error(c) || (failed_ = true, false);
}

bool XImagePresenter::presentThroughConnection(const uint8_t* pixels, bool bgra, int width, int height)
{
    const XcbApi& x = xcb();
    xcb_connection_t* c = connection_->c;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    converted_.resize(rowBytes * static_cast<size_t>(height));
    convert(pixels, bgra, width, height, converted_.data());
    // A request holds as many rows as the server takes (in 4-byte units,
    // less the request's own 24 bytes).
    const size_t maxBytes = static_cast<size_t>(x.xcb_get_maximum_request_length(c)) * 4 - 24;
    // At least one row even when a row is longer than the bound, and at most 65,535, the most a
    // 16-bit height holds.
    const int rowsPerRequest = static_cast<int>(std::max<size_t>(1, std::min<size_t>(maxBytes / rowBytes, 65535)));
    for (int y = 0; y < height; y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, height - y);
        x.xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(width),
                        static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth_,
                        static_cast<uint32_t>(rows * rowBytes), &converted_[static_cast<size_t>(y) * rowBytes]);
    }
    x.xcb_flush(c);
    // Errors (the window gone) arrive as events: read what has come.
    while (xcb_generic_event_t* event = x.xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == 0)
            failed_ = true;
        std::free(event);
    }
    if (x.xcb_connection_has_error(c))
        failed_ = true;
    return !failed_;
}
