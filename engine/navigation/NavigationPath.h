#pragma once
// A prepared camera flight along a line on the ground, played back by
// NavigationAPI::applyPath with a parameter from 0 to 1, and the builder
// that makes one (NavigationAPI::createPathBuilder).

class NavigationPath {
public:
  virtual ~NavigationPath() = default;
};

class NavigationPathBuilder {
public:
  virtual ~NavigationPathBuilder() = default;
};
