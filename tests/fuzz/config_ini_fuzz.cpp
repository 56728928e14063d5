// Fuzzes config.ini: arbitrary bytes as the file's text, through the parser
// and through the graphics settings that load, check and save it (see
// config_ini_input.h). The home folder is a temporary one, so the settings'
// config.ini lives there and is removed at exit.
#include "tests/fuzz/config_ini_input.h"
#include "tests/fuzz/fuzz_home.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzhome::useTemporaryHome("config_fuzz");
    CGraphicsSettings::setConfigIniTitle("Tervalon");
    if (CGraphicsSettings::getStoredConfigIniPath().c_str()[0] == '\0')
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    if (!configfuzz::feedConfigInput(CGraphicsSettings::getStoredConfigIniPath().c_str(), data, size)) {
        fprintf(stderr, "config.ini: a parse or settings contract failed\n");
        __builtin_trap();
    }
    return 0;
}
