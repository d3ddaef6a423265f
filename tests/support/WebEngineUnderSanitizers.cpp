// Linked only into the test programs that open a web view.
//
// Qt WebEngine's Chromium frees some of its objects with a sized delete of
// another size than it allocated them with; AddressSanitizer reports that
// inside Qt's own library on the first page load, and its reports of this
// kind cannot be suppressed by library. The check is off in these programs
// only, so that the rest of the suite keeps it.
//
// The web engine also makes fontconfig keep caches for the life of the
// process, allocated under frames without frame pointers: only the slow
// unwinder sees the Qt frames that tests/sanitizer-suppressions.txt names.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:fast_unwind_on_malloc=0";
}
