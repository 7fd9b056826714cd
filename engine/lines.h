// Straight white lines between integer pixel positions: hard (one full pixel
// a step) or smoothed (each step's coverage split between the two pixels that
// straddle the ideal line). x is the column, y the row.
#pragma once

#include "engine/image.h"

// Drops a line wholly beyond one edge of the map, else hands it to the
// octant of its deltas. antialias non-zero asks for the smoothed line.
void draw2dLine(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);

// The midpoint walk of one octant; valid only for that octant's deltas.
//  1: dx >= dy >= 0      2: dy > dx >= 0      3: dy > -dx > 0     4: -dx >= dy >= 0, dx < 0
//  5: -dx >= -dy > 0     6: -dy > -dx > 0     7: -dy > dx >= 0    8: dx >= -dy > 0
void lineOctant1(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
void lineOctant2(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
void lineOctant3(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
void lineOctant4(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
void lineOctant5(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
void lineOctant6(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
void lineOctant7(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
void lineOctant8(int x0, int y0, int x1, int y1, CImageMap& map, int antialias);
