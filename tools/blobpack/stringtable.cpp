/*
 * Converts lines of "key = text" into a binary image of length-prefixed strings. parseStringSource
 * gathers the pairs in source order and encodeStringTable writes them in that same order. Both
 * file writers go through encodeSourceFile, which reads the source and puts its path in front of
 * parse errors; they differ in where the image ends up, a loose blob or a plain file.
 */
#include "tools/blobpack/stringtable.h"

#include "platform/fs/file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace blobpack {

namespace {

// Returns false so that a caller can report and fail in one statement; a null error drops the
// text.
bool stringtableFail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // Text of nothing but blanks has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Works in one pass from the left, so an escaped backslash followed by n gives a backslash and an
// n, not a line break. After a failure out holds the part converted so far.
bool unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        // Steps onto the character behind the backslash; a backslash that ends the text has none
        // and is an error.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 's': out->push_back(' '); break;
        case '\\': out->push_back('\\'); break;
        default: return false;
        }
    }
    return true;
}

void stringtablePutU32(std::vector<uint8_t>* out, uint32_t v)
{
    // Shifting gives the low byte first on any host: 258 becomes 2, 1, 0, 0.
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(uint8_t(v >> shift));
}

void putText(std::vector<uint8_t>* out, const std::string& text)
{
    // The length counts bytes, not characters, and no closing zero is stored. A two-byte UTF-8
    // letter has length 2.
    stringtablePutU32(out, uint32_t(text.size()));
    out->insert(out->end(), text.begin(), text.end());
}

} // namespace

bool parseStringSource(const std::string& source, StringPairs* pairs, std::string* error)
{
    pairs->clear();
    size_t start = 0;
    // A last line without a line break takes the end of the source as its end, which moves start
    // past it and stops the loop. A closing line break adds no empty line.
    for (int line = 1; start < source.size(); ++line) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        std::string text = source.substr(start, end - start);
        start = end + 1;
        // Has to go here, because trimmed strips spaces and tabs but not a carriage return, which
        // would end up in the text.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // The blank test comes first, so text[0] exists when it is read. A '#' after leading
        // blanks does not start a comment.
        if (trimmed(text).empty() || text[0] == '#')
            continue;
        // Only the first '=' divides the line: "a=b=c" is the key "a" with the text "b=c".
        const size_t equals = text.find('=');
        const std::string where = "line " + std::to_string(line) + ": ";
        if (equals == std::string::npos)
            return stringtableFail(error, where + "no '=' between key and text");
        std::string key = trimmed(text.substr(0, equals));
        if (key.empty())
            return stringtableFail(error, where + "empty key");
        std::string value;
        // Trimming comes before unescaping; the other way round, the spaces made from "\s" at
        // either end would be lost. An empty text is accepted.
        if (!unescape(trimmed(text.substr(equals + 1)), &value))
            return stringtableFail(error, where + "unknown escape (\\n, \\t, \\s and \\\\ are known)");
        pairs->emplace_back(std::move(key), std::move(value));
    }
    return true;
}

std::vector<uint8_t> encodeStringTable(const StringPairs& pairs)
{
    std::vector<uint8_t> image;
    stringtablePutU32(&image, uint32_t(pairs.size()));
    for (const auto& [key, text] : pairs) {
        putText(&image, key);
        putText(&image, text);
    }
    return image;
}

namespace {

bool encodeSourceFile(const std::string& sourcePath, std::vector<uint8_t>* image, std::string* error)
{
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in)
        return stringtableFail(error, "cannot read " + sourcePath);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StringPairs pairs;
    // Kept apart from error so that the source path can go in front of the line number.
    std::string parseError;
    if (!parseStringSource(source, &pairs, &parseError))
        return stringtableFail(error, sourcePath + ": " + parseError);
    *image = encodeStringTable(pairs);
    return true;
}

} // namespace

bool writeStringTable(const std::string& sourcePath, const std::string& name, const std::string& root,
                      const Options& options, std::string* error)
{
    Blob blob;
    blob.name = name;
    if (!encodeSourceFile(sourcePath, &blob.partA, error))
        return false;
    return writeLooseBlob(root, blob, options, error);
}

bool writeStringTableImage(const std::string& sourcePath, const std::string& outputPath, std::string* error)
{
    std::vector<uint8_t> image;
    if (!encodeSourceFile(sourcePath, &image, error))
        return false;
    // The outcome is ignored on purpose of the next step: a folder that could not be made shows up
    // as a failed write, and a bare file name has no parent to create.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(outputPath).parent_path(), ignored);
    if (!plat::writeWholeFile(outputPath.c_str(), image.data(), image.size()))
        return stringtableFail(error, "cannot write " + outputPath + ": " + plat::lastFileErrorText());
    return true;
}

} // namespace blobpack
