#include "platform/NodeDescriptor.h"

#include "platform/Node.h"

namespace {

// BNode keeps its descriptor behind a protected accessor; a member pointer
// taken through a derived class reaches it on any BNode without a copy.
struct DescriptorAccess : BNode {
  static int Of(const BNode& node) { return (node.*(&DescriptorAccess::Fd))(); }
};

}  // namespace

int node_descriptor(const BNode* node) {
  if (node == nullptr || node->InitCheck() != B_OK) return -1;
  return DescriptorAccess::Of(*node);
}
