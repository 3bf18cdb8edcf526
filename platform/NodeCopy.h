// Copying nodes from one file system to another with the kernel's help: file
// data moved in the kernel (copy_file_range) extent by extent so that the
// holes of a sparse file stay holes, hard links made beside an existing copy,
// and special nodes (FIFOs, devices, sockets) made again. Used by the volume
// copy.
#pragma once

#include <sys/types.h>

#include "platform/SupportDefs.h"

class BDirectory;
class BFile;

// Copies the first `size` bytes of source into target, which is open for
// writing and empty. A source with holes (fewer blocks than its size needs)
// has only its data extents copied (found with SEEK_DATA and SEEK_HOLE); the
// rest stays a hole and the target ends at `size`. The data moves in the
// kernel where it can, else through buffer (bufferSize bytes); *inKernel
// (true at first) is cleared when the kernel cannot copy between the two
// file systems, so that the next file goes through the buffer at once.
// *readFailed tells a failure on the source side from one on the target
// side. Returns 0 or the first failing status.
status_t copy_file_data(BFile* source, BFile* target, off_t size, uint8* buffer, size_t bufferSize,
                        bool* inKernel, bool* readFailed);

// Makes `leaf` in `parent` another name of the node `existingLeaf` in
// `existingParent`; neither leaf is followed if it is a link.
status_t create_hard_link(const BDirectory* existingParent, const char* existingLeaf,
                          const BDirectory* parent, const char* leaf);

// Makes a FIFO, a device or a socket node `leaf` in `parent` with the kind and
// permissions of mode and, for a device, its device number.
status_t create_special_node(const BDirectory* parent, const char* leaf, mode_t mode, dev_t device);
