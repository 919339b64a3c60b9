// The listings of relations, logical relations and WHENs through the
// interpreter on the simulation q.
#include <gtest/gtest.h>

#include "interface/browser_listings.h"
#include "tests/interface/queries_fixture.h"

namespace {

class BrowserListingsTest : public interface_test::QueriesTest {};

}  // namespace
