// Anchors the entry library so that it always has one translation unit.
namespace zelquin {
extern const char* const kEntryLibrary;
const char* const kEntryLibrary = "entry";
}  // namespace zelquin
