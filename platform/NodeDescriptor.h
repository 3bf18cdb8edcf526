// The descriptor an open BNode holds, for the platform's own helpers that
// need one more call on it than BNode offers (one-pass attribute reading,
// status and birth time in one statx). Not for use outside platform/.
#pragma once

class BNode;

// The node's descriptor (still owned by the node), or -1 when it is not open.
int node_descriptor(const BNode* node);
