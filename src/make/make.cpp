// Placeholder so that the vok_core library has a source until `vok make` lands.
namespace vok {}
