/*
 * Pairs a copied position with a malloc'd path, released by free.
 */
#include "store/FileListItem.h"

#include <cstdlib>

FileListItem::FileListItem(GFileEntry& entry, char* path)
    : mediaNumber(entry.mediaNumber), offset(entry.offset), path(path) {}

FileListItem::~FileListItem() { free(path); }
