// Anchors the output library so that it always has one translation unit.
namespace zelquin {
extern const char* const kOutputLibrary;
const char* const kOutputLibrary = "output";
}  // namespace zelquin
