#pragma once
// The speech-service tokens that the fake token service has issued, so that the fakes of
// the speech services can check the token a request carries.
#include <cstdint>
#include <string>

namespace devserver::token {

// Remembers `token` as valid until `expireTime` (seconds since the epoch).
void issue(const std::string& token, int64_t expireTime);
// True when `token` was issued and has not expired.
bool valid(const std::string& token);

}  // namespace devserver::token
