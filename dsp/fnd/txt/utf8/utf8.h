// Bounded UTF-8 text operations for the fixed buffers of the parameter display: copy and
// concatenation that never cut a character, and a case-insensitive search over code points.
// None of them allocates or throws; every write stays inside the given size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fnd
{
namespace txt
{
namespace utf8
{

// Length of the character started by a lead byte: 1..4, or 0 when the byte cannot start one
// (0x80..0xC1, 0xF5..0xFF).
int get_char_len(uint8_t lead) noexcept;

// Decodes one character at src. Returns its length in bytes, or one of the negative fnd::Err codes:
// Err_CHAR_OUT_OF_RANGE for a byte that cannot start a character, Err_TRUNCATED_CHAR when a
// continuation byte (0x80..0xBF) is missing. Reads at most the character's bytes (stops at a zero).
int decode_char(char32_t& c, const char* src) noexcept;

// Copies whole characters while the copied length plus the next character's length stays below size,
// then writes the terminating zero. Stops at the end of src, at a byte that cannot start a character,
// or at a character cut short by the end of src. size 0: nothing is written.
void strncpy_0(char* dst, const char* src, size_t size) noexcept;

// Appends whole characters of src to dst under the same rule, the room being size minus the current
// length of dst. When dst is already size bytes long or more, nothing changes.
void strncat_0(char* dst, const char* src, size_t size) noexcept;

// Case-insensitive search of sub in str, characters compared through their simple upper-case
// mapping. 0 with pos = byte offset of the first match (an empty sub: 0 with pos = 0);
// Err_VALUE_NOT_FOUND with pos = -1 when absent or str is empty; Err_CHAR_OUT_OF_RANGE or
// Err_TRUNCATED_CHAR with pos = -1 when either text is not valid UTF-8.
int strstr_ci(const char* str, const char* sub, long& pos) noexcept;

} // namespace utf8
} // namespace txt
} // namespace fnd
