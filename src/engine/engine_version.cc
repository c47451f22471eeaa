// Anchors the engine library so that it always has one translation unit.
namespace zelquin {
extern const char* const kEngineLibrary;
const char* const kEngineLibrary = "engine";
}  // namespace zelquin
