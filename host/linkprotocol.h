#pragma once

// The development link's messages, shared by the player's side
// (host/server, host/networkmanager) and the link's client
// (tools/velmora-link); docs/devlink-protocol.md describes them.

#include <cstddef>
#include <cstdint>

namespace devlink {

// The port the player listens on unless told another.
constexpr int kDefaultPort = 15000;

// Every message: a header of three little-endian int32 (total size with the
// header, message number, type) and a body.
constexpr size_t kHeaderSize = 12;
// Large enough for any project file; a bigger announcement is an attack or a
// broken peer.
constexpr int32_t kMaxMessageSize = 128 * 1024 * 1024;

// Message types. An acknowledgement's body is the number it acknowledges.
constexpr int32_t kDataMessage = 0;
constexpr int32_t kAckMessage = 1;

// The first byte of a data message's body.
enum Command : unsigned char
{
    kCreateFolder = 0,
    kFile = 1,
    kPlay = 2,
    kStop = 3,
    kPrint = 4,
    kFileList = 6,
    kGetFileList = 7,
    kSetProjectName = 8,
    kDeleteFile = 9,
    kProperties = 11,
};

} // namespace devlink
