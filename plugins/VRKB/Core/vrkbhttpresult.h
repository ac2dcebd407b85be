#pragma once

// The result table of a "vrkb".http request, built on the main thread from
// what the transfer left: the final response's headers by their canonical
// names, and the checks of a downloaded file against the headers.

#include <lua.hpp>

#include <cstdint>
#include <string>

#include "ghttp.h"

struct HTTPResult
{
    int status = 0;        // 0 after a failure or a failed check
    ghttp_Headers headers; // of the final response, in order, as received
    std::string content;   // empty when the body went to a file
    int64_t size = -1;     // bytes written to the file; -1: no file to check
    std::string md5;       // base64 of the file's MD5; empty: no file to check
    std::string error;     // empty: none
};

// An MD5 digest as Content-MD5 carries it: 24 characters of base64.
std::string vrkb_base64Digest(const unsigned char digest[16]);

// The spelling a header name is reported under when it is one of the
// standard names ("content-md5" gives "Content-MD5"); null otherwise.
const char* vrkb_standardHeaderName(const std::string& name);

// Pushes {status =, headers =, content = [, error =]}. Headers that differ
// only in case are one header, reported under the first spelling (or the
// standard one) with the values joined by ", "; numeric texts become
// numbers. With a file, Content-Length and Content-MD5 are checked against
// size and md5 (and filled in when the answer had none); a mismatch sets
// status 0 and the error, and drops the header. Neither check is made for a
// content-coded answer: its headers describe the bytes before decoding.
void vrkb_pushHttpResult(lua_State* L, HTTPResult& result);

// Whether a downloaded file passes the checks vrkb_pushHttpResult makes.
bool vrkb_downloadChecksPass(const HTTPResult& result);
