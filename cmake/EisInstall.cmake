# Installation of the library, its header and its package files.
