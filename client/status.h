// Names and messages for the status codes that the effect server returns, in one
// table for every program that reports them (the front doors, the fuzz harnesses).
#ifndef GLINTFX_CLIENT_STATUS_H
#define GLINTFX_CLIENT_STATUS_H

#include <cstdint>
#include <string>

namespace glint::client {

struct StatusNameEntry {
    int32_t code;
    const char* name;
};

// Every status code that the server's interfaces return, with its name.
extern const StatusNameEntry kStatusNames[];
extern const int kStatusNameCount;

// The symbolic name of a status code, or "unknown status" for any other value.
const char* StatusName(int32_t status);

// "<call> failed: 0x80070057 (E_INVALIDARG)".
std::string CallFailure(const std::string& call, int32_t status);

}  // namespace glint::client

#endif
