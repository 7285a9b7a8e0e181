#pragma once
// The names of a terrain dataset's channels, as its header records them:
// the reader looks up what the writer wrote.

namespace terrainchannel {

constexpr char kGeometry[] = "geometry";
constexpr char kTextureMap[] = "texturemap";

} // namespace terrainchannel
