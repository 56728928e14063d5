/*
 * Turns HLSL source into a description of a program's constants and vertex inputs, without
 * generating code. compileShaderDesc checks the profile, has HlslPreprocessor turn the source into
 * one flat token list, lets HlslParser read the declarations from it, and then hands out registers
 * for the globals and for the entry function's uniform parameters. Function bodies are skipped as
 * balanced braces, so a constant gets its registers whether or not a body uses it. The passes
 * depend on this order: the parser keeps a reference to the token list, and the register pass
 * looks structures up in the parser. The first error stops the work and comes back as text.
 */
#include "platform/gfx/fx/shader_compiler.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

namespace plat::gfx::fx {

namespace {

// Expansion stops here; a source that grows past it fails.
constexpr size_t kMaxCompileTokens = size_t(1) << 20;
// Bounds the recursion in expand. A macro whose value names itself would otherwise never finish;
// here it fails once 16 levels are open.
constexpr int kMaxMacroDepth = 16;
// Tested after each digit of an array size, so the running value stays far from overflowing 32
// bits, and the element count fits the 16-bit field of ConstantDesc.
constexpr uint32_t kMaxArrayElements = 4096;

// Later stages mostly compare the text alone and look at the kind where a name or a number is
// required. The text is a copy, so tokens outlive the line they were cut from.
struct HlslToken {
    enum class Kind : uint8_t { Identifier, Number, String, Punct };
    Kind kind;
    std::string text;
    int line;
};

// The uint8_t casts are needed: tolower is undefined for negative values other than EOF, and a
// byte above 127 is negative where char is signed.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    return true;
}

bool isIdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// Comments become spaces (newlines kept) and continued lines are joined, so
// that line numbers stay those of the source.
std::string stripHlslComments(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (c == '\\' && i + 1 < in.size() && in[i + 1] == '\n') {
            i += 2;
            continue;
        }
        if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
            while (i < in.size() && in[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
            i += 2;
            while (i < in.size() && !(in[i] == '*' && i + 1 < in.size() && in[i + 1] == '/')) {
                if (in[i] == '\n')
                    out.push_back('\n');
                ++i;
            }
            i += 2;
            out.push_back(' ');
            continue;
        }
        if (c == '"') {
            out.push_back(c);
            ++i;
            while (i < in.size() && in[i] != '"' && in[i] != '\n')
                out.push_back(in[i++]);
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Appends to the list rather than replacing it. White space only separates tokens and is not
// recorded, so later stages cannot tell "f (" from "f(".
void tokenizeHlslLine(std::string_view line, int lineNumber, std::vector<HlslToken>* out)
{
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(uint8_t(c))) {
            ++i;
        } else if (isIdentStart(c)) {
            size_t j = i;
            while (j < line.size() && isIdentChar(line[j]))
                ++j;
            out->push_back(HlslToken{HlslToken::Kind::Identifier, std::string(line.substr(i, j - i)), lineNumber});
            i = j;
        } else if (std::isdigit(uint8_t(c)) || (c == '.' && i + 1 < line.size() && std::isdigit(uint8_t(line[i + 1])))) {
            size_t j = i;
            // Takes suffixes and exponents into one token: in 1.5e-3f the "-" belongs to the
            // number because an "e" stands before it. The line[j - 1] lookup stays inside the
            // token, because its first character is a digit or "." and matches before the sign
            // test is reached.
            while (j < line.size() && (isIdentChar(line[j]) || line[j] == '.' ||
                                       ((line[j] == '+' || line[j] == '-') && (line[j - 1] == 'e' || line[j - 1] == 'E'))))
                ++j;
            out->push_back(HlslToken{HlslToken::Kind::Number, std::string(line.substr(i, j - i)), lineNumber});
            i = j;
        } else if (c == '"') {
            size_t j = i + 1;
            while (j < line.size() && line[j] != '"')
                ++j;
            // The text keeps the opening quote and drops the closing one. A string holding just a
            // brace therefore reads as a quote and a brace, and cannot be taken for a real bracket
            // when texts are compared.
            out->push_back(HlslToken{HlslToken::Kind::String, std::string(line.substr(i, j - i)), lineNumber});
            i = j + 1;
        } else {
            // Two-character operators matter only to #if expressions.
            static const char* const pairs[] = {"&&", "||", "==", "!=", "<=", ">="};
            // Starts as the single character and grows to two when a pair matches; the index then
            // advances by the length actually taken.
            std::string text(1, c);
            for (const char* p : pairs)
                if (i + 1 < line.size() && line[i] == p[0] && line[i + 1] == p[1])
                    text = p;
            out->push_back(HlslToken{HlslToken::Kind::Punct, text, lineNumber});
            i += text.size();
        }
    }
}

// Works line by line, with the macros and the stack of open conditionals carried from one line to
// the next. run does not reset them, so each compile needs a fresh object, as compileShaderDesc
// gives it.
class HlslPreprocessor {
public:
    std::string error;

    bool run(std::string_view source, const Macro* macros, size_t macroCount, std::vector<HlslToken>* out)
    {
        for (size_t i = 0; i < macroCount; ++i) {
            std::vector<HlslToken> value;
            tokenizeHlslLine(macros[i].value, 0, &value);
            m_macros[std::string(macros[i].name)] = std::move(value);
        }
        const std::string text = stripHlslComments(source);
        size_t at = 0;
        int lineNumber = 1;
        // The <= lets the last line through even when it is empty or has no newline. After it, at
        // becomes size + 1 and the loop ends.
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string_view line(text.data() + at, end - at);
            std::vector<HlslToken> tokens;
            tokenizeHlslLine(line, lineNumber, &tokens);
            // Directives are handled even inside a skipped branch, because directive must still
            // track nested conditionals there. Ordinary lines are dropped unless the branch is
            // active.
            if (!tokens.empty() && tokens[0].text == "#") {
                if (!directive(tokens))
                    return false;
            } else if (active()) {
                for (size_t i = 0; i < tokens.size(); ++i)
                    if (!expand(tokens[i], 0, out))
                        return false;
            }
            at = end + 1;
            ++lineNumber;
        }
        // The counter has already moved past the last line, hence the - 1 in the message.
        if (!m_conditions.empty())
            return fail(lineNumber - 1, "#if without #endif");
        return true;
    }

private:
    // One open #if. The state around it is folded in when the entry is made, so active only has to
    // look at the top of the stack and not at every level.
    struct Condition {
        bool outerActive;
        bool taken; // a branch of this conditional was chosen
        bool active;
        bool sawElse;
    };

    bool active() const { return m_conditions.empty() || m_conditions.back().active; }

    bool fail(int line, const char* what)
    {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "line %d: %s", line, what);
        error = buffer;
        return false;
    }

    // Replaces a macro name by its tokens, each expanded in turn, and appends what is left to out.
    // An undefined identifier or any other token goes through unchanged, and a macro with an empty
    // value adds nothing. #if expressions use it too, with m_expr as the output, so the token
    // limit holds for them as well.
    bool expand(const HlslToken& token, int depth, std::vector<HlslToken>* out)
    {
        if (out->size() >= kMaxCompileTokens)
            return fail(token.line, "source too large after macro expansion");
        if (token.kind == HlslToken::Kind::Identifier) {
            auto found = m_macros.find(token.text);
            if (found != m_macros.end()) {
                if (depth >= kMaxMacroDepth)
                    return fail(token.line, "macro expansion too deep");
                // Iterates over copies, so setting the line leaves the stored macro alone. Errors
                // found later then name the line that used the macro, not the one that defined it.
                for (HlslToken t : found->second) {
                    t.line = token.line;
                    if (!expand(t, depth + 1, out))
                        return false;
                }
                return true;
            }
        }
        out->push_back(token);
        return true;
    }

    // The conditionals come first because they must keep the stack balanced in skipped text too.
    // The remaining directives act only in an active branch, so an #include or #error in a skipped
    // branch does no harm.
    bool directive(const std::vector<HlslToken>& tokens)
    {
        const int line = tokens[0].line;
        if (tokens.size() < 2)
            return true; // a lone "#" is allowed
        const std::string& name = tokens[1].text;
        if (name == "ifdef" || name == "ifndef") {
            if (tokens.size() != 3 || tokens[2].kind != HlslToken::Kind::Identifier)
                return fail(line, "malformed #ifdef");
            const bool defined = m_macros.count(tokens[2].text) != 0;
            push(name == "ifdef" ? defined : !defined);
            return true;
        }
        // In skipped text the expression is not evaluated at all, since it may rely on macros that
        // were never defined. The entry is still pushed so that its #endif has something to pop.
        if (name == "if") {
            bool value = false;
            if (active() && !evaluate(tokens, 2, &value))
                return fail(line, "malformed #if expression");
            push(value);
            return true;
        }
        if (name == "elif" || name == "else") {
            if (m_conditions.empty() || m_conditions.back().sawElse)
                return fail(line, "#elif or #else without #if");
            Condition& c = m_conditions.back();
            bool value = true;
            // Evaluated only while no earlier branch was taken. With #if 0, #elif 1, #elif 1, the
            // second line becomes active and sets taken; for the third, value keeps its initial
            // true, yet taken makes it inactive.
            if (name == "elif" && c.outerActive && !c.taken && !evaluate(tokens, 2, &value))
                return fail(line, "malformed #elif expression");
            // Once this is set, another #elif or #else at the same level is refused by the test
            // above.
            c.sawElse = name == "else";
            c.active = c.outerActive && !c.taken && value;
            c.taken = c.taken || c.active;
            return true;
        }
        if (name == "endif") {
            if (m_conditions.empty())
                return fail(line, "#endif without #if");
            m_conditions.pop_back();
            return true;
        }
        if (!active())
            return true;
        if (name == "define") {
            if (tokens.size() < 3 || tokens[2].kind != HlslToken::Kind::Identifier)
                return fail(line, "malformed #define");
            // Function-like macros are recorded as defined and left unexpanded.
            std::vector<HlslToken> value(tokens.begin() + 3, tokens.end());
            if (!value.empty() && value[0].text == "(")
                value.clear();
            // The value is stored unexpanded and looked up at each use. With N defined as M and M
            // defined later as 4, N still gives 4. A second #define of a name replaces the first
            // without an error.
            m_macros[tokens[2].text] = std::move(value);
            return true;
        }
        if (name == "undef") {
            if (tokens.size() != 3)
                return fail(line, "malformed #undef");
            // Erasing a name that is not defined does nothing, so #undef of an unknown macro is
            // accepted.
            m_macros.erase(tokens[2].text);
            return true;
        }
        if (name == "include")
            return fail(line, "#include without an include handler");
        if (name == "error")
            return fail(line, "#error");
        if (name == "pragma" || name == "line")
            return true;
        return fail(line, "unknown directive");
    }

    void push(bool value)
    {
        // Must be read before the new entry goes on the stack, because active looks at the top. An
        // #if 1 inside a skipped branch thus gets outerActive false, and none of its branches can
        // become active.
        const bool outer = active();
        m_conditions.push_back(Condition{outer, outer && value, outer && value, false});
    }

    // #if expressions: integers, defined, !, comparisons, && and ||, brackets;
    // an identifier that is not a macro is 0.
    bool evaluate(const std::vector<HlslToken>& tokens, size_t from, bool* value)
    {
        m_expr.clear();
        for (size_t i = from; i < tokens.size(); ++i) {
            // Resolved before expansion, since expand would replace the very name being asked
            // about: with N defined as 4, defined(N) would turn into defined(4). The bracketed and
            // the bare form both end as a single 1 or 0 token.
            if (tokens[i].text == "defined") {
                size_t j = i + 1;
                const bool bracket = j < tokens.size() && tokens[j].text == "(";
                if (bracket)
                    ++j;
                if (j >= tokens.size() || tokens[j].kind != HlslToken::Kind::Identifier)
                    return false;
                const bool defined = m_macros.count(tokens[j].text) != 0;
                if (bracket && (++j >= tokens.size() || tokens[j].text != ")"))
                    return false;
                m_expr.push_back(HlslToken{HlslToken::Kind::Number, defined ? "1" : "0", tokens[i].line});
                i = j;
            } else if (!expand(tokens[i], 0, &m_expr)) {
                return false;
            }
        }
        m_pos = 0;
        long long result = 0;
        // The whole expression must be used up. "1 2" parses as 1 with a token left over, and so
        // counts as malformed.
        if (!orExpr(&result, 0) || m_pos != m_expr.size())
            return false;
        *value = result != 0;
        return true;
    }

    // Consumes the token only on a match and otherwise leaves the position alone, so callers can
    // try one operator after another.
    bool accept(const char* text)
    {
        if (m_pos < m_expr.size() && m_expr[m_pos].text == text) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Top of the precedence ladder: orExpr calls andExpr, that calls compareExpr, and that calls
    // unary, which returns here for brackets. So 1 || 0 && 0 groups as 1 || (0 && 0) and gives 1.
    // The right side is parsed even when the left already decides the result, because its tokens
    // must be consumed.
    bool orExpr(long long* v, int depth)
    {
        if (!andExpr(v, depth))
            return false;
        while (accept("||")) {
            long long r;
            if (!andExpr(&r, depth))
                return false;
            *v = (*v || r) ? 1 : 0;
        }
        return true;
    }
    bool andExpr(long long* v, int depth)
    {
        if (!compareExpr(v, depth))
            return false;
        while (accept("&&")) {
            long long r;
            if (!compareExpr(&r, depth))
                return false;
            *v = (*v && r) ? 1 : 0;
        }
        return true;
    }
    // The six comparisons share one level and group from the left: 3 > 2 > 1 becomes 1 > 1, which
    // is 0. The result of each step is the left operand of the next.
    bool compareExpr(long long* v, int depth)
    {
        if (!unary(v, depth))
            return false;
        static const char* const ops[] = {"==", "!=", "<=", ">=", "<", ">"};
        for (;;) {
            int op = -1;
            for (int i = 0; i < 6 && op < 0; ++i)
                if (accept(ops[i]))
                    op = i;
            if (op < 0)
                return true;
            long long r;
            if (!unary(&r, depth))
                return false;
            const bool results[] = {*v == r, *v != r, *v <= r, *v >= r, *v < r, *v > r};
            *v = results[op] ? 1 : 0;
        }
    }
    bool unary(long long* v, int depth)
    {
        // Each "!" or "(" goes one level deeper, so this bounds the recursion on input such as a
        // long run of brackets.
        if (depth > 64)
            return false;
        if (accept("!")) {
            if (!unary(v, depth + 1))
                return false;
            *v = !*v;
            return true;
        }
        if (accept("(")) {
            if (!orExpr(v, depth + 1))
                return false;
            return accept(")");
        }
        if (m_pos >= m_expr.size())
            return false;
        const HlslToken& t = m_expr[m_pos++];
        if (t.kind == HlslToken::Kind::Identifier) {
            *v = 0;
            return true;
        }
        if (t.kind != HlslToken::Kind::Number)
            return false;
        long long n = 0;
        // Reads the leading decimal digits and stops at the first other character, so 1u is 1. The
        // range test after each digit keeps n from overflowing.
        for (char c : t.text) {
            if (!std::isdigit(uint8_t(c)))
                break;
            n = n * 10 + (c - '0');
            if (n > 0x7FFFFFFF)
                return false;
        }
        *v = n;
        return true;
    }

    std::map<std::string, std::vector<HlslToken>> m_macros;
    std::vector<Condition> m_conditions;
    std::vector<HlslToken> m_expr;
    size_t m_pos = 0;
};

// A type as declarations use it.
struct HlslType {
    enum class Kind : uint8_t { Numeric, Sampler, Texture, Struct, Void };
    Kind kind = Kind::Void;
    ConstantType base = ConstantType::Void;
    // A vector is one row: float3 is 1 by 3, while float4x3 has 4 rows and 3 columns. The flags
    // below are needed as well, because float1x3 has the same shape as float3 but is a matrix.
    uint8_t rows = 1, columns = 1;
    bool matrix = false;
    bool vector = false;
    // Index into the parser's structs, or -1 for other kinds. Unlike a pointer, it stays valid
    // while that vector grows.
    int structIndex = -1;
};

// Serves for globals, structure members and function parameters alike; a field that does not apply
// keeps its default.
struct HlslVariable {
    std::string name;
    HlslType type;
    uint32_t elements = 1;
    bool rowMajor = false;
    bool isStatic = false;
    std::string semantic;
    char registerLetter = 0;
    // -1 means that no register was written, and assignConstant then picks the next free one.
    int registerIndex = -1;
    // A parameter counts as input unless a modifier says otherwise.
    bool in = true, out = false, isUniform = false;
    int line = 0;
};

struct HlslStruct {
    std::string name;
    std::vector<HlslVariable> members;
};

struct HlslFunction {
    std::string name;
    std::vector<HlslVariable> parameters;
    bool hasBody = false;
};

// Recursive descent over the preprocessed tokens. Methods returning bool leave the message in
// error on false, and the caller passes the false on without trying to recover. The collected
// lists keep declaration order, which the register assignment relies on.
class HlslParser {
public:
    std::string error;
    std::vector<HlslVariable> globals;
    std::vector<HlslStruct> structs;
    std::vector<HlslFunction> functions;

    explicit HlslParser(const std::vector<HlslToken>& tokens) : m_tokens(tokens) {}

    bool parse()
    {
        while (!atEnd()) {
            if (accept(";"))
                continue;
            if (peek("struct")) {
                if (!parseStruct())
                    return false;
                continue;
            }
            if (peek("typedef"))
                return fail("typedef is not supported");
            if (!parseDeclaration())
                return false;
        }
        return true;
    }

    const HlslStruct& structAt(int index) const { return structs[size_t(index)]; }

private:
    bool atEnd() const { return m_pos >= m_tokens.size(); }
    // At the end of the input this falls back to the last token's line, and to 0 when there are no
    // tokens at all.
    int line() const { return m_tokens.empty() ? 0 : m_tokens[m_pos < m_tokens.size() ? m_pos : m_tokens.size() - 1].line; }
    bool peek(const char* text) const { return !atEnd() && m_tokens[m_pos].text == text; }
    bool accept(const char* text)
    {
        if (!peek(text))
            return false;
        ++m_pos;
        return true;
    }
    bool fail(const char* what)
    {
        // Names the token at the current position, so the position at the time of the call decides
        // what the user sees. A long token is cut to fit the buffer.
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "line %d: %s%s%s", line(), what, atEnd() ? "" : " near ",
                      atEnd() ? "" : m_tokens[m_pos].text.c_str());
        error = buffer;
        return false;
    }
    bool expect(const char* text)
    {
        if (accept(text))
            return true;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "expected \"%s\"", text);
        return fail(buffer);
    }
    bool identifier(std::string* out)
    {
        if (atEnd() || m_tokens[m_pos].kind != HlslToken::Kind::Identifier)
            return fail("expected a name");
        *out = m_tokens[m_pos++].text;
        return true;
    }

    // Skips a balanced group from an opening token (already consumed).
    bool skipGroup(const char* open, const char* close)
    {
        // Starts at 1 for the opening token that the caller consumed. In a group that is not made
        // of braces, a "{" is skipped as a group of its own, so a ">" or ")" inside it does not
        // close the outer one, and a stray "}" is an error.
        int depth = 1;
        while (!atEnd()) {
            const std::string& t = m_tokens[m_pos++].text;
            if (t == open)
                ++depth;
            else if (t == close && --depth == 0)
                return true;
            else if (t == "{" && std::strcmp(open, "{") != 0) {
                if (!skipGroup("{", "}"))
                    return false;
            } else if (t == "}" && std::strcmp(open, "{") != 0)
                return fail("unbalanced braces");
        }
        return fail(std::strcmp(open, "{") == 0 ? "unbalanced braces" : "unclosed bracket");
    }

    // Skips an initialiser up to (not including) "," or ";" at its level.
    bool skipInitialiser()
    {
        while (!atEnd()) {
            if (peek(";") || peek(","))
                return true;
            // Bracketed groups are swallowed whole, so their separators do not end the
            // initialiser. In float4 a = float4(1, 2, 3, 4), b; only the comma before b stops the
            // loop, and a ";" inside a braced sampler state is passed over too.
            const std::string t = m_tokens[m_pos++].text;
            if (t == "{" && !skipGroup("{", "}"))
                return false;
            if (t == "(" && !skipGroup("(", ")"))
                return false;
            if (t == "}" || t == ")")
                return fail("unbalanced braces");
        }
        return fail("declaration without \";\"");
    }

    bool builtinType(const std::string& name, HlslType* type) const
    {
        static const struct {
            const char* name;
            HlslType::Kind kind;
            ConstantType base;
        } objects[] = {
            {"sampler", HlslType::Kind::Sampler, ConstantType::Sampler},
            {"sampler1D", HlslType::Kind::Sampler, ConstantType::Sampler1D},
            {"sampler2D", HlslType::Kind::Sampler, ConstantType::Sampler2D},
            {"sampler3D", HlslType::Kind::Sampler, ConstantType::Sampler3D},
            {"samplerCUBE", HlslType::Kind::Sampler, ConstantType::SamplerCube},
            {"texture", HlslType::Kind::Texture, ConstantType::Texture},
            {"texture1D", HlslType::Kind::Texture, ConstantType::Texture1D},
            {"texture2D", HlslType::Kind::Texture, ConstantType::Texture2D},
            {"texture3D", HlslType::Kind::Texture, ConstantType::Texture3D},
            {"textureCUBE", HlslType::Kind::Texture, ConstantType::TextureCube},
        };
        // Object types match in any case, so Texture2D finds texture2D; the numeric names further
        // down must match exactly.
        for (const auto& o : objects)
            if (equalsNoCase(name, o.name)) {
                type->kind = o.kind;
                type->base = o.base;
                return true;
            }
        if (name == "void") {
            type->kind = HlslType::Kind::Void;
            return true;
        }
        // Without a size these stand for float4 and float4x4.
        if (name == "vector" || name == "matrix") {
            type->kind = HlslType::Kind::Numeric;
            type->base = ConstantType::Float;
            type->matrix = name == "matrix";
            type->vector = !type->matrix;
            type->rows = type->matrix ? 4 : 1;
            type->columns = 4;
            return true;
        }
        static const struct {
            const char* prefix;
            ConstantType base;
        } scalars[] = {{"float", ConstantType::Float}, {"half", ConstantType::Float}, {"double", ConstantType::Float},
                       {"int", ConstantType::Int},     {"uint", ConstantType::Int},   {"bool", ConstantType::Bool}};
        for (const auto& s : scalars) {
            const size_t n = std::strlen(s.prefix);
            // A prefix match alone proves nothing: a structure called floatPair gets through here
            // and sets kind and base, then matches no size and ends in false. parseType overwrites
            // the kind when it finds the structure, and describeConstant gives structures the type
            // Void, so the leftover base is not used.
            if (name.compare(0, n, s.prefix) != 0)
                continue;
            const std::string rest = name.substr(n);
            type->kind = HlslType::Kind::Numeric;
            type->base = s.base;
            if (rest.empty())
                return true;
            if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
                type->vector = true;
                type->columns = uint8_t(rest[0] - '0');
                return true;
            }
            if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
                rest[2] <= '4') {
                type->matrix = true;
                type->rows = uint8_t(rest[0] - '0');
                type->columns = uint8_t(rest[2] - '0');
                return true;
            }
        }
        return false;
    }

    bool parseType(HlslType* type)
    {
        std::string name;
        if (!identifier(&name))
            return false;
        if (builtinType(name, type))
            return true;
        // Only structures already completed are in the list, so a type must be declared before its
        // use. If two share a name, the first one is found.
        for (size_t i = 0; i < structs.size(); ++i)
            if (structs[i].name == name) {
                type->kind = HlslType::Kind::Struct;
                type->structIndex = int(i);
                return true;
            }
        // Steps back onto the name so that the message quotes the unknown type and not the token
        // after it.
        --m_pos;
        return fail("unknown type");
    }

    // Modifiers before a type; the ones the constant table cares about are kept.
    void parseModifiers(HlslVariable* v)
    {
        static const char* const ignored[] = {"const",     "extern", "shared",          "volatile", "inline",
                                              "linear",    "centroid", "nointerpolation", "noperspective",
                                              "precise",   "column_major"};
        // Takes modifiers in any order until a token is none of them. The ignored ones are
        // consumed too, since parseType expects to start right at the type name.
        for (;;) {
            if (accept("static"))
                v->isStatic = true;
            else if (accept("uniform"))
                v->isUniform = true;
            else if (accept("row_major"))
                v->rowMajor = true;
            else if (accept("in"))
                v->in = true;
            else if (accept("out")) {
                v->in = false;
                v->out = true;
            } else if (accept("inout"))
                v->in = v->out = true;
            else {
                bool any = false;
                for (const char* m : ignored)
                    any = any || accept(m);
                if (!any)
                    return;
            }
        }
    }

    // Array brackets, semantic or register, annotations.
    bool parseDeclaratorTail(HlslVariable* v)
    {
        if (accept("[")) {
            if (atEnd() || m_tokens[m_pos].kind != HlslToken::Kind::Number)
                return fail("array size must be a number");
            const std::string& digits = m_tokens[m_pos++].text;
            uint32_t n = 0;
            for (char c : digits) {
                if (!std::isdigit(uint8_t(c)))
                    return fail("array size must be a whole number");
                n = n * 10 + uint32_t(c - '0');
                if (n > kMaxArrayElements)
                    return fail("array too large");
            }
            if (n == 0)
                return fail("array of no elements");
            v->elements = n;
            if (!expect("]"))
                return false;
            if (peek("["))
                return fail("arrays of arrays are not supported");
        }
        // A loop, because a semantic and a register may both follow, each after its own colon. A
        // later one of the same sort replaces the earlier.
        while (accept(":")) {
            if (accept("register")) {
                std::string reg;
                if (!expect("(") || !identifier(&reg))
                    return false;
                if (accept(","))
                    return fail("register spaces are not supported");
                int index = 0;
                // reg[0] exists because identifier tokens have at least one character. The size
                // test below then allows one to three digits, so index stays at 999 or less;
                // whether the register exists in the profile is checked in assignConstant.
                const char letter = char(std::tolower(uint8_t(reg[0])));
                if (reg.size() < 2 || reg.size() > 4 || (letter != 'c' && letter != 's'))
                    return fail("malformed register");
                for (size_t i = 1; i < reg.size(); ++i) {
                    if (!std::isdigit(uint8_t(reg[i])))
                        return fail("malformed register");
                    index = index * 10 + (reg[i] - '0');
                }
                v->registerLetter = letter;
                v->registerIndex = index;
                if (!expect(")"))
                    return false;
            } else if (!identifier(&v->semantic)) {
                return false;
            }
        }
        if (accept("<") && !skipGroup("<", ">"))
            return false;
        return true;
    }

    bool parseStruct()
    {
        ++m_pos; // "struct"
        HlslStruct s;
        if (!identifier(&s.name) || !expect("{"))
            return false;
        // Members are read one per declaration, each closed by its own ";", so a list such as
        // float a, b; is refused.
        while (!accept("}")) {
            if (atEnd())
                return fail("unbalanced braces");
            HlslVariable member;
            member.line = line();
            parseModifiers(&member);
            if (!parseType(&member.type))
                return false;
            if (member.type.kind == HlslType::Kind::Void)
                return fail("a member cannot be void");
            if (!identifier(&member.name) || !parseDeclaratorTail(&member) || !expect(";"))
                return false;
            s.members.push_back(std::move(member));
        }
        if (s.members.empty())
            return fail("empty structure");
        // Added only after all members are read, so a structure cannot contain itself and its
        // members refer to earlier entries only. The recursion in elementRegisters,
        // describeConstant and structDepth ends because of this.
        structs.push_back(std::move(s));
        return expect(";");
    }

    bool parseDeclaration()
    {
        HlslVariable head;
        head.line = line();
        parseModifiers(&head);
        HlslType type;
        if (!parseType(&type))
            return false;
        std::string name;
        if (!identifier(&name))
            return false;
        // A function and a variable look the same up to this point; the bracket after the name
        // decides. A function's modifiers and return type are not kept.
        if (accept("("))
            return parseFunction(name);
        if (type.kind == HlslType::Kind::Void)
            return fail("a variable cannot be void");
        // Each name in a list starts from the shared modifiers and type but has its own tail. In
        // float4 a[2], b; only a has two elements.
        for (;;) {
            HlslVariable v = head;
            v.type = type;
            v.name = name;
            if (!parseDeclaratorTail(&v))
                return false;
            if (accept("=") && !skipInitialiser())
                return false;
            globals.push_back(std::move(v));
            if (accept(";"))
                return true;
            if (!expect(",") || !identifier(&name))
                return false;
        }
    }

    bool parseFunction(const std::string& name)
    {
        HlslFunction f;
        f.name = name;
        // A lone void before the closing bracket means no parameters. The token after it is
        // checked too, so that the word is not mistaken for a parameter's type.
        if (!(peek("void") && m_pos + 1 < m_tokens.size() && m_tokens[m_pos + 1].text == ")")) {
            while (!peek(")")) {
                HlslVariable p;
                p.line = line();
                parseModifiers(&p);
                if (!parseType(&p.type) || !identifier(&p.name) || !parseDeclaratorTail(&p))
                    return false;
                if (accept("=") && !skipInitialiser())
                    return false;
                f.parameters.push_back(std::move(p));
                if (!accept(","))
                    break;
            }
        } else {
            ++m_pos;
        }
        if (!expect(")"))
            return false;
        std::string semantic;
        if (accept(":") && !identifier(&semantic))
            return false;
        // A prototype ends in ";" and keeps hasBody false, which bars it from being the entry
        // point. The semantic of the return value was read above only to get past it.
        if (accept("{")) {
            if (!skipGroup("{", "}"))
                return false;
            f.hasBody = true;
        } else if (!expect(";")) {
            return false;
        }
        functions.push_back(std::move(f));
        return true;
    }

    // A reference, not a copy: the token list must outlive the parser and stay unchanged.
    const std::vector<HlslToken>& m_tokens;
    size_t m_pos = 0;
};

// Both arrays are indexed by RegisterSet. next is one past the highest register handed out so far
// in each set, and limit is the number of registers that the profile has. limit has no default, so
// it must be filled before the first assignConstant.
struct RegisterFiles {
    uint32_t next[4] = {0, 0, 0, 0};
    uint32_t limit[4];
};

// Registers of one element of a numeric or structure type.
uint32_t elementRegisters(const HlslParser& parser, const HlslVariable& v)
{
    if (v.type.kind == HlslType::Kind::Struct) {
        uint32_t n = 0;
        for (const HlslVariable& m : parser.structAt(v.type.structIndex).members)
            n += elementRegisters(parser, m) * m.elements;
        return n;
    }
    if (v.type.kind == HlslType::Kind::Sampler)
        return 1;
    // A register holds one row or one column. A float4x3 takes 3 registers by default, one per
    // column, and 4 when it is row_major. Scalars and vectors take a full register each, so float
    // a[8] needs 8.
    if (v.type.matrix)
        return v.rowMajor ? v.type.rows : v.type.columns;
    return 1;
}

// Fills c for a variable that starts at register first, members included. Take two elements of a
// structure with a float4x4 and a float3 at register 10: one element needs 4 + 1 = 5 registers,
// the count is 10, and the members land at 10 and 14. They describe the first element; the second
// lies 5 registers further on.
bool describeConstant(const HlslParser& parser, const HlslVariable& v, uint32_t first, std::string name,
                      ConstantDesc* c, std::string* error)
{
    c->name = std::move(name);
    c->elements = uint16_t(v.elements);
    c->registerIndex = uint16_t(first);
    c->registerCount = uint16_t(elementRegisters(parser, v) * v.elements);
    c->rows = v.type.rows;
    c->columns = v.type.columns;
    c->type = v.type.base;
    switch (v.type.kind) {
    case HlslType::Kind::Sampler:
        c->set = RegisterSet::Sampler;
        c->cls = ConstantClass::Object;
        return true;
    case HlslType::Kind::Struct: {
        c->set = RegisterSet::Float4;
        c->cls = ConstantClass::Struct;
        c->type = ConstantType::Void;
        uint32_t at = first;
        for (const HlslVariable& m : parser.structAt(v.type.structIndex).members) {
            if (m.type.kind != HlslType::Kind::Numeric && m.type.kind != HlslType::Kind::Struct) {
                *error = "structure member " + m.name + " is not numeric";
                return false;
            }
            ConstantDesc member;
            if (!describeConstant(parser, m, at, m.name, &member, error))
                return false;
            // Members are packed in declaration order with no gaps, each advancing by its whole
            // array.
            at += member.registerCount;
            c->members.push_back(std::move(member));
        }
        return true;
    }
    // Only numeric types get here: assignConstant turns away textures and void beforehand, and the
    // member check above does so within structures.
    default:
        c->set = v.type.base == ConstantType::Bool  ? RegisterSet::Bool
                 : v.type.base == ConstantType::Int ? RegisterSet::Int4
                                                    : RegisterSet::Float4;
        c->cls = v.type.matrix   ? (v.rowMajor ? ConstantClass::MatrixRows : ConstantClass::MatrixColumns)
                 : v.type.vector ? ConstantClass::Vector
                                 : ConstantClass::Scalar;
        return true;
    }
}

// A plain type has depth 0, a structure of plain members 1, and each structure inside adds one
// more. The result is compared with the depth that a blob can hold.
uint32_t structDepth(const HlslParser& parser, const HlslVariable& v)
{
    if (v.type.kind != HlslType::Kind::Struct)
        return 0;
    uint32_t deepest = 0;
    for (const HlslVariable& m : parser.structAt(v.type.structIndex).members) {
        const uint32_t d = structDepth(parser, m);
        deepest = d > deepest ? d : deepest;
    }
    return deepest + 1;
}

// Places one constant in its register set and appends its description. files carries the state
// from call to call, so the order of the calls decides the register numbers.
bool assignConstant(const HlslParser& parser, const HlslVariable& v, const std::string& name, RegisterFiles* files,
                    std::vector<ConstantDesc>* out, std::string* error)
{
    if (v.type.kind == HlslType::Kind::Texture)
        return true; // textures reach programs through samplers only
    if (v.type.kind == HlslType::Kind::Void) {
        *error = name + " has no type";
        return false;
    }
    if (structDepth(parser, v) > kMaxStructDepth) {
        *error = name + " nests structures too deeply";
        return false;
    }
    // A trial run at register 0, only to learn the register set and the count. The real start
    // cannot be chosen before those are known.
    ConstantDesc probe;
    if (!describeConstant(parser, v, 0, name, &probe, error))
        return false;
    const uint32_t set = uint32_t(probe.set);
    const char letter = probe.set == RegisterSet::Sampler ? 's' : 'c';
    uint32_t first = files->next[set];
    if (v.registerIndex >= 0) {
        if (v.registerLetter != letter) {
            *error = name + " is bound to a register of the wrong kind";
            return false;
        }
        first = uint32_t(v.registerIndex);
    }
    // Checked before anything is recorded, so a constant that fails leaves files and out as they
    // were. In a pixel program with 224 float registers, a float4x4 bound to c222 would end at 226
    // and is refused.
    if (first + probe.registerCount > files->limit[set]) {
        *error = name + " does not fit the profile's registers";
        return false;
    }
    ConstantDesc c;
    // Described again so that the register numbers of nested members count from the real start.
    // The trial run has passed with the same variable, so the result need not be tested.
    describeConstant(parser, v, first, name, &c, error);
    const uint32_t end = first + c.registerCount;
    // The mark only moves up. After a float4 bound to c10 the next unbound one gets c11, and c0 to
    // c9 are not handed out automatically; a later binding to c2 leaves the mark where it is.
    files->next[set] = end > files->next[set] ? end : files->next[set];
    out->push_back(std::move(c));
    return true;
}

bool addInputSemantic(const std::string& semantic, ShaderKind kind, ShaderDesc* desc, std::string* error)
{
    // Splits the trailing digits from the name: TEXCOORD12 becomes TEXCOORD and 12, and COLOR
    // without digits gets index 0.
    size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(uint8_t(semantic[digits - 1])))
        --digits;
    DeclUsage usage;
    const bool known = digits > 0 && usageFromSemanticName(std::string_view(semantic).substr(0, digits), &usage);
    if (!known) {
        if (kind == ShaderKind::Pixel)
            return true; // VPOS, VFACE and the like are not vertex inputs
        *error = "unknown input semantic " + semantic;
        return false;
    }
    uint32_t index = 0;
    for (size_t i = digits; i < semantic.size(); ++i) {
        index = index * 10 + uint32_t(semantic[i] - '0');
        // Tested after each digit, so a long run of digits fails early and index cannot overflow.
        if (index > 15) {
            *error = "semantic index out of range in " + semantic;
            return false;
        }
    }
    // Pixel inputs are checked for a valid index but not recorded, because the list holds vertex
    // inputs only.
    if (kind == ShaderKind::Pixel)
        return true;
    if (desc->inputs.size() >= kMaxInputSemantics) {
        *error = "more than 16 vertex inputs";
        return false;
    }
    desc->inputs.push_back(InputSemantic{usage, uint8_t(index)});
    return true;
}

// Accepts names like vs_3_0: model 1 to 3 and a minor of 0 or x, both stored as 0. The length is
// tested first, which makes the fixed positions valid to read. desc is changed only once the name
// is accepted.
bool parseProfile(std::string_view profile, ShaderDesc* desc)
{
    if (profile.size() != 6 || profile[2] != '_' || profile[4] != '_' || profile[3] < '1' || profile[3] > '3' ||
        (profile[5] != '0' && profile[5] != 'x'))
        return false;
    if (profile.substr(0, 2) == "vs")
        desc->kind = ShaderKind::Vertex;
    else if (profile.substr(0, 2) == "ps")
        desc->kind = ShaderKind::Pixel;
    else
        return false;
    desc->major = uint8_t(profile[3] - '0');
    desc->minor = 0;
    return true;
}

} // namespace

// Searches the table behind usageName, so both directions share one list of names. On false, usage
// is left unset and must not be read. The name comes without its index digits, as addInputSemantic
// passes it.
bool usageFromSemanticName(std::string_view name, DeclUsage* usage)
{
    for (uint32_t u = 0; u <= uint32_t(DeclUsage::Sample); ++u)
        if (equalsNoCase(name, usageName(DeclUsage(u)))) {
            *usage = DeclUsage(u);
            return true;
        }
    return false;
}

// Indexed by the value of DeclUsage, so the order must follow that enum. A value beyond the table
// gives an empty string instead of reading past the end.
const char* usageName(DeclUsage usage)
{
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",    "PSIZE",
                                        "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                        "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    const uint32_t u = uint32_t(usage);
    return u < sizeof names / sizeof names[0] ? names[u] : "";
}

// error may be null, in which case messages go to a scratch string. desc is reset first, but after
// a failure it can hold constants or inputs gathered up to that point, so use it only on true.
bool compileShaderDesc(const CompileRequest& request, ShaderDesc* desc, std::string* error)
{
    std::string scratch;
    std::string& message = error ? *error : scratch;
    message.clear();
    *desc = ShaderDesc();
    if (!parseProfile(request.profile, desc)) {
        message = "unknown profile " + std::string(request.profile);
        return false;
    }
    HlslPreprocessor pre;
    std::vector<HlslToken> tokens;
    if (!pre.run(request.source, request.macros, request.macroCount, &tokens)) {
        message = pre.error;
        return false;
    }
    HlslParser parser(tokens);
    if (!parser.parse()) {
        message = parser.error;
        return false;
    }
    const HlslFunction* entry = nullptr;
    // Runs through all functions without stopping, so the last definition with the entry's name
    // wins. The pointer stays valid because the parser adds nothing after parse.
    for (const HlslFunction& f : parser.functions)
        if (f.hasBody && f.name == request.entry)
            entry = &f;
    if (!entry) {
        message = "entry point " + std::string(request.entry) + " not found";
        return false;
    }
    RegisterFiles files;
    // Vertex and pixel programs differ in float and sampler registers; the bool and int sets are
    // the same size for both.
    files.limit[uint32_t(RegisterSet::Bool)] = 16;
    files.limit[uint32_t(RegisterSet::Int4)] = 16;
    files.limit[uint32_t(RegisterSet::Float4)] = floatRegisterCount(desc->kind);
    files.limit[uint32_t(RegisterSet::Sampler)] = desc->kind == ShaderKind::Vertex ? 4 : 16;
    // Globals go before the entry's uniform parameters and so take the lower registers. Swapping
    // the two loops would renumber the constants. Static globals get no register because the
    // caller cannot set them.
    for (const HlslVariable& v : parser.globals)
        if (!v.isStatic && !assignConstant(parser, v, v.name, &files, &desc->constants, &message))
            return false;
    for (const HlslVariable& p : entry->parameters) {
        if (p.isUniform) {
            if (!assignConstant(parser, p, "$" + p.name, &files, &desc->constants, &message))
                return false;
            continue;
        }
        // Pure outputs are passed over, while an inout parameter has in set and counts as an
        // input.
        if (!p.in)
            continue;
        if (p.type.kind == HlslType::Kind::Struct) {
            // Each direct member needs a semantic of its own and adds one input, in declaration
            // order. That order becomes the order of desc->inputs.
            for (const HlslVariable& m : parser.structAt(p.type.structIndex).members) {
                if (m.semantic.empty()) {
                    message = "input member " + m.name + " has no semantic";
                    return false;
                }
                if (!addInputSemantic(m.semantic, desc->kind, desc, &message))
                    return false;
            }
        } else if (p.semantic.empty()) {
            message = "input " + p.name + " has no semantic";
            return false;
        } else if (!addInputSemantic(p.semantic, desc->kind, desc, &message)) {
            return false;
        }
    }
    return true;
}

// Compiles and then writes the blob. Unlike error, blob must not be null. It is emptied before
// anything else, so a failed compile does not leave an earlier program in it.
bool compileShader(const CompileRequest& request, std::vector<uint8_t>* blob, std::string* error)
{
    ShaderDesc desc;
    blob->clear();
    if (!compileShaderDesc(request, &desc, error))
        return false;
    if (!writeShaderBlob(desc, blob)) {
        if (error)
            *error = "the program does not fit a blob";
        return false;
    }
    return true;
}

} // namespace plat::gfx::fx
