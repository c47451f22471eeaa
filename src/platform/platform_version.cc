// Anchors the platform library so that it always has one translation unit.
namespace zelquin {
extern const char* const kPlatformLibrary;
const char* const kPlatformLibrary = "platform";
}  // namespace zelquin
