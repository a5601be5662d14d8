// A static library that the storage tests link but never call: its embedded
// resources must reach the test program all the same.
namespace storage_test {
int UnusedLibraryFunction() {
    return 1;
}
} // namespace storage_test
