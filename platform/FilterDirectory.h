// The filter-directory test shared by the selector and the platform query:
// whether a path lies in a directory, on whole path components.
#pragma once

// True when the first strlen(directory) bytes of path equal directory and the
// byte of path after them is '/' or the end of the path. So "/home" accepts
// "/home" and "/home/x" but not "/homework". A null directory counts as "";
// a null path is accepted by nothing. A directory given with a trailing
// slash ("/home/") accepts nothing below it: the byte after it must be '/'.
bool filter_directory_accepts(const char* directory, const char* path);
