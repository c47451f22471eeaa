// Anchors the input library so that it always has one translation unit.
namespace zelquin {
extern const char* const kInputLibrary;
const char* const kInputLibrary = "input";
}  // namespace zelquin
