#pragma once
// Small helpers of the network tests: waiting on the event loop, loopback ports, random cut points
// for playing a response in pieces, files and deterministic content.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumo::test {

// Waits (running the event loop) until the condition holds or the time is up; the result is the
// condition's last value. Tests poll with it instead of sleeping.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// A port that was free a moment ago on 127.0.0.1 (also a port where nothing listens).
std::uint16_t FreePort();

// True when something accepts connections on 127.0.0.1:port.
bool Accepts(std::uint16_t port);

// Cut points (sorted, unique, inside 1..size-1) for a random partition into at most `pieces` parts.
std::vector<std::size_t> RandomCuts(std::size_t size, int pieces, std::uint32_t seed);

std::string ReadFile(const std::string& path);
// Makes the folders on the way; throws std::runtime_error when the file cannot be written.
void WriteFile(const std::string& path, const std::string& data);
// Deterministic pseudo-random content of a given size.
std::string MakeContent(std::size_t size, std::uint32_t seed);

} // namespace lumo::test
