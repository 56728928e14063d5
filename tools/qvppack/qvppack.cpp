/*
 * Turns tuning text into the bytes of a career file. The text is first cut into
 * whitespace-separated tokens, and the kind then picks one of two encoders: a fixed-length table
 * of 32-bit values, or a list of teams that each carry their series. Both append to the caller's
 * vector, which is emptied first, and both stop at the first bad token with a message. After a
 * failure the vector may hold part of the output, so it is meaningful only when the result is
 * true.
 */
#include "tools/qvppack/qvppack.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qvppack {
namespace {

// The tokens of the text, comments dropped.
std::vector<std::string> qvpTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The hash need not stand at the start of a token: "12#x" still yields "12".
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            tokens.push_back(word);
    }
    return tokens;
}

void qvpPut32(std::vector<uint8_t>* out, uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

bool qvpUnsigned(const std::string& token, uint64_t limit, uint64_t* value)
{
    // strtoull accepts a minus sign and wraps the value round, so "-1" has to be turned away
    // before the call.
    if (token.empty() || token[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(token.c_str(), &end, 10);
    // errno catches overflow of the 64-bit parse, and a character left at end catches "12x" or a
    // word with no digits at all.
    if (errno || *end || v > limit)
        return false;
    *value = v;
    return true;
}

bool qvpFloat(const std::string& token, float* value)
{
    errno = 0;
    char* end = nullptr;
    *value = strtof(token.c_str(), &end);
    return !errno && end != token.c_str() && !*end;
}

// 'u' an unsigned value, 'f' a float: the file's values in order.
std::string qvpShape(Kind kind)
{
    // Points comes to 48 values, or 192 bytes; the 46 floats of Svr come to 184.
    if (kind == Kind::Points)
        return std::string(21, 'u') + std::string(4, 'f') + std::string(8, 'u') + std::string(15, 'f');
    return std::string(46, 'f');
}

bool qvpTable(Kind kind, const std::vector<std::string>& tokens, std::vector<uint8_t>* out, std::string* error)
{
    const std::string shape = qvpShape(kind);
    if (tokens.size() != shape.size()) {
        *error = std::to_string(tokens.size()) + " values where the file holds " + std::to_string(shape.size());
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'u') {
            uint64_t v = 0;
            if (!qvpUnsigned(tokens[i], UINT32_MAX, &v)) {
                *error = "value " + std::to_string(i + 1) + " (\"" + tokens[i] + "\") is not an unsigned 32-bit number";
                return false;
            }
            qvpPut32(out, uint32_t(v));
        } else {
            float f = 0.0f;
            if (!qvpFloat(tokens[i], &f)) {
                *error = "value " + std::to_string(i + 1) + " (\"" + tokens[i] + "\") is not a number";
                return false;
            }
            uint32_t bits;
            // Copies the float's bit pattern, not its numeric value: 1.0 becomes 0x3F800000 and is
            // stored as 00 00 80 3F.
            memcpy(&bits, &f, 4);
            qvpPut32(out, bits);
        }
    }
    return true;
}

// Writes a team count, then for each team a series count followed by three bytes a series. "team
// series ODI 3 5" gives 01 01 01 03 05. Text without tokens gives a lone 0.
bool qvpInternationals(const std::vector<std::string>& tokens, std::vector<uint8_t>* out, std::string* error)
{
    // Counts are filled in as the teams and series close.
    out->push_back(0);
    size_t teamCount = 0;
    // Kept as an index because push_back may move the vector's storage, which would leave a
    // pointer to the count dangling.
    size_t seriesCountAt = 0;
    for (size_t i = 0; i < tokens.size();) {
        if (tokens[i] == "team") {
            // The count is a byte, so the 256th team wraps it to 0, which is how the excess is
            // noticed.
            if (++(*out)[0] == 0) {
                *error = "more than 255 teams";
                return false;
            }
            ++teamCount;
            seriesCountAt = out->size();
            out->push_back(0);
            ++i;
            continue;
        }
        // A series takes four tokens, so i + 3 must still be a valid index, and a team must be
        // open to own it.
        if (tokens[i] != "series" || i + 3 >= tokens.size() || teamCount == 0) {
            *error = "token " + std::to_string(i + 1) + " (\"" + tokens[i] + "\"): \"team\" or a whole \"series\" expected";
            return false;
        }
        const std::string& format = tokens[i + 1];
        const uint8_t code = format == "T20" ? 0 : format == "ODI" ? 1 : format == "TEST" ? 2 : 255;
        uint64_t opponent = 0;
        uint64_t matches = 0;
        if (code == 255 || !qvpUnsigned(tokens[i + 2], 255, &opponent) || !qvpUnsigned(tokens[i + 3], 255, &matches)) {
            *error = "series at token " + std::to_string(i + 1) + ": FORMAT (T20, ODI, TEST) OPPONENT MATCHES expected";
            return false;
        }
        if (++(*out)[seriesCountAt] == 0) {
            *error = "more than 255 series in a team";
            return false;
        }
        out->push_back(code);
        out->push_back(uint8_t(opponent));
        out->push_back(uint8_t(matches));
        i += 4;
    }
    return true;
}

} // namespace

bool pack(Kind kind, const std::string& text, std::vector<uint8_t>* out, std::string* error)
{
    out->clear();
    const std::vector<std::string> tokens = qvpTokens(text);
    return kind == Kind::Internationals ? qvpInternationals(tokens, out, error) : qvpTable(kind, tokens, out, error);
}

} // namespace qvppack
