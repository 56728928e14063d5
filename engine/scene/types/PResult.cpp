/*
 * Turns a result code into fixed English text by using it as an index into a table of 27 strings.
 * Position is the only tie between code and text, so a new code needs its string at the same
 * place; a string left out would still compile and leave a null at the end.
 */
#include "engine/scene/types/PResult.h"

namespace {

// ORDER RESULT
constexpr const char* kResultTexts[kPResultCount] = {
    "No Error",
    "A pointer argument was set to NULL",
    "An argument value was negative",
    "An argument value was out of range",
    "An argument string was empty",
    "An argument value was invalid",
    "The data source was corrupt",
    "Insufficient information was given to the function",
    "This function is now obsolete",
    "The function generated an unknown error",
    "The file does not exist",
    "Access to the file was denied",
    "The file is write protected",
    "Application is out of memory",
    "Unable to allocate or lock resource",
    "The DLL required is not loaded",
    "The loaded DLL is an incorrect version",
    "Insufficient data was available from the array or file",
    "An object with the same name already exists in this database",
    "The requested object was not found",
    "The object was of the wrong type",
    "Some data required has not been correctly initialized before use",
    "An object that has been linked to, has been externally modified and is no longer valid",
    "The function is trying to update a value that can only be set once",
    "The function could not complete because it tries to use a feature (or set of features) not currently supported.",
    "The link resolution process failed.",
    "A ZivarStationDLL command has failed to carry out its task. (Database lock, ZADA function, NULL pointers).",
};

} // namespace

const char* PResultText(PResult code)
{
    // PResult is signed, so both ends are checked: -1 and 27 both give entry 9, while 13 gives
    // "Application is out of memory". The texts are literals, which callers never free.
    return code >= 0 && code < kPResultCount ? kResultTexts[code] : kResultTexts[kPUnknownError];
}
