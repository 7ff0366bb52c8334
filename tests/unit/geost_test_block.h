// The hand-built geost block that the unit tests of its pieces share
// (geost_sweep_test.cpp, geost_volume_test.cpp): a block of K dimensions
// and N objects, its domain caches laid out as the kernel lays them out
// ((N + 2) objects of K + 1 variables: the two slots past the objects are
// the virtual copies'), and a region store of R regions of K dimensions.
// Each test's fixture adds the object and shape arrays it reads, points
// the block at them, and fills the caches.
#ifndef TRELIX_TESTS_GEOST_TEST_BLOCK_H
#define TRELIX_TESTS_GEOST_TEST_BLOCK_H

#include <vector>

#include "fdset_model.h"
#include "geost.h"

template <int Dims, int Objects, int Regions> struct GeostTestBlock : fdset_model::FdSetFixture {
  static constexpr int K = Dims, N = Objects, R = Regions;
  geost_data d{};
  std::vector<dvar> dvars = std::vector<dvar>((N + 2) * (K + 1));
  std::vector<int> obj = std::vector<int>(R);
  std::vector<long> origin = std::vector<long>(R * K), end = std::vector<long>(R * K);

  void SetUp() override
  {
    FdSetFixture::SetUp();
    d.vrenv = &env;
    d.kdims = K;
    d.nobjects = N;
    d.ntargets = N;
    d.nregions = R;
    d.dvars = dvars.data();
    d.fr.obj = obj.data();
    d.fr.origin = origin.data();
    d.fr.end = end.data();
  }
};

#endif
