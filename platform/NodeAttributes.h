// Reading every attribute of an open node in one pass: one listing and one
// xattr read per attribute, where going through BNode's GetAttrInfo and
// ReadAttr costs several calls each. Used where whole nodes are copied or
// compared (backup, verify). Names, types and data are exactly what BNode
// would give for the same node. Safe to call on several threads at once,
// each with its own node (the buffers are the calling thread's).
#pragma once

#include "platform/SupportDefs.h"

class BNode;

class NodeAttributeVisitor {
 public:
  virtual ~NodeAttributeVisitor() = default;
  // One attribute; a non-zero result stops the pass and is returned.
  virtual status_t VisitAttribute(const char* name, type_code type, const uint8* data,
                                  size_t size) = 0;
};

// Lists the node's attributes in the file system's order and hands each to
// the visitor. A link, or a file system without xattrs, has none; an
// attribute removed while the pass runs is left out.
status_t read_node_attributes(const BNode* node, NodeAttributeVisitor* visitor);

// Writes one attribute at offset 0 (the whole value, as BNode::WriteAttr
// does) with one call where the node has a real descriptor. Returns the
// bytes written or an error.
ssize_t write_node_attribute(BNode* node, const char* name, type_code type, const void* data,
                             size_t size);

// Whether a failed write of the attribute `name` may be passed over: the
// attributes of the other xattr namespaces (security labels, ACLs, trusted
// ones) are written where the process is allowed to, and one the kernel
// refuses is left out; a user attribute is never passed over.
bool attribute_write_may_be_refused(const char* name, status_t status);
