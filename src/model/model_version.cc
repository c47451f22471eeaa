// Anchors the model library so that it always has one translation unit.
namespace zelquin {
extern const char* const kModelLibrary;
const char* const kModelLibrary = "model";
}  // namespace zelquin
