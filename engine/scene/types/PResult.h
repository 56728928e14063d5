#pragma once
// The result code every operation of the scene library returns: 0 is
// success, 1 to 26 name what went wrong, each with a fixed text.
#include <cstdint>

using PResult = int32_t;

// ORDER RESULT: the texts in PResult.cpp follow these values.
enum PResultCode : PResult {
    kPOk = 0,
    kPNullPointer = 1,
    kPNegative = 2,
    kPOutOfRange = 3,
    kPEmptyString = 4,
    kPInvalid = 5,
    kPCorrupt = 6,
    kPInsufficientInformation = 7,
    kPObsolete = 8,
    kPUnknownError = 9,
    kPFileNotFound = 10,
    kPAccessDenied = 11,
    kPWriteProtected = 12,
    kPOutOfMemory = 13,
    kPResourceUnavailable = 14,
    kPDllNotLoaded = 15,
    kPDllWrongVersion = 16,
    kPInsufficientData = 17,
    kPDuplicate = 18,
    kPNotFound = 19,
    kPWrongType = 20,
    kPNotInitialised = 21,
    kPStaleLink = 22,
    kPSetOnce = 23,
    kPUnsupported = 24,
    kPLinkResolutionFailed = 25,
    kPCommandFailed = 26,
    kPResultCount = 27,
};

// The code's text; a code outside 0 to 26 reads as the unknown error's.
const char* PResultText(PResult code);
