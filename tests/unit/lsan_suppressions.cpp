// Under the leak sanitizer, memory that the libraries below the platform
// lose or keep until the process ends (fontconfig's parsed configuration,
// for one) is not the platform's to free.  The sanitizer asks the test
// binary for these suppressions itself; without it the function is unused.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libSDL2\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libdbus\n";
}
