
namespace reelcast {}
