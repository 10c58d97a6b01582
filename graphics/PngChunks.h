// SPDX-License-Identifier: MIT
// Whether a PNG file's chunks are all there. libpng allocates the length a metadata chunk
// declares before it reads the chunk, so a file of a few hundred bytes whose text chunk claims
// two gigabytes costs two gigabytes, and then fails: the bytes are not there. The chunk headers
// tell this before anything is decoded.
#pragma once

#include <QString>

// False when a chunk of the PNG file at path declares more bytes than the file still holds
// after its header, or more than a PNG chunk may hold; true otherwise, also for a file that is
// not a PNG or that ends (or reaches its end chunk) where a chunk header could begin.
bool PKWPNGChunksWithinFile(const QString &path);
