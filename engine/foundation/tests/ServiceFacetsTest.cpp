/*
 * Checks that findFacet gets an interface from a service, whether the service implements it or
 * hands it out through facet(). One table runs both kinds of service, one without the interface
 * and a null pointer through the raw-pointer form. The shared_ptr form is checked for lifetime:
 * the part found must keep its service alive.
 */
#include "engine/foundation/services/ServiceFacets.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Service {
public:
  virtual ~Service() = default;
};

class Part {
public:
  virtual ~Part() = default;
  virtual int answer() const = 0;
};

class Other {
public:
  virtual ~Other() = default;
};

class HeldPart : public Part {
public:
  int answer() const override { return 2; }
};

// Hands out the part it holds.
class Holder : public Service, public ServiceFacets {
public:
  void* facet(const std::type_info& type) override {
    // The cast to Part* must come before the change to void*, because the caller gets an untyped
    // address and can read it only as the exact type it asked for.
    return type == typeid(Part) ? static_cast<Part*>(&m_part) : nullptr;
  }
  HeldPart m_part;
};

// Implements the part itself.
class Direct : public Service, public Part {
public:
  int answer() const override { return 1; }
};

class Plain : public Service {};

TEST(ServiceFacets, FindsTheServiceItselfOrWhatItHolds) {
  Holder holder;
  Direct direct;
  Plain plain;
  const struct {
    const char* name;
    Service* service;
    int answer; // 0: none found
  } cases[] = {
      {"a service implementing it", &direct, 1},
      {"a service holding it", &holder, 2},
      {"a service without it", &plain, 0},
      {"no service", nullptr, 0},
  };
  for (const auto& c : cases) {
    const Part* part = findFacet<Part>(c.service);
    EXPECT_EQ(part ? part->answer() : 0, c.answer) << c.name;
  }
  EXPECT_EQ(findFacet<Part>(static_cast<Service*>(&holder)), &holder.m_part);
  EXPECT_EQ(findFacet<Other>(static_cast<Service*>(&holder)), nullptr);
}

TEST(ServiceFacets, AFoundFacetSharesItsServicesOwnership) {
  std::weak_ptr<Service> watched;
  std::shared_ptr<Part> part;
  {
    auto service = std::make_shared<Holder>();
    watched = service;
    part = findFacet<Part>(std::shared_ptr<Service>(service));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part.get(), &service->m_part);
  }
  // The local shared_ptr is gone here, so part alone keeps the Holder, and the HeldPart inside it,
  // alive.
  EXPECT_FALSE(watched.expired());
  EXPECT_EQ(part->answer(), 2);
  part.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(findFacet<Part>(std::shared_ptr<Service>(std::make_shared<Plain>())), nullptr);
}

} // namespace
