#pragma once

// How many cards a grid row holds and how large each card is, from the width available. The card
// lists (classes, classrooms, subjects, the study plan's cards, class statistics) share this rule so
// that they reflow alike when the window is resized.
struct ResponsiveGridMetrics {
    int columns = 1;         // at least 1
    double tileWidth = 0;    // width of one card
    double aspectRatio = 1;  // card width / card height
};

// width: space available to the grid; padding: free space kept on each side; spacing: gap between
// two cards. minTileWidth + spacing must be positive and width finite; other inputs give one column.
ResponsiveGridMetrics computeResponsiveGrid(int maxColumns, double width, double tileHeight, double minTileWidth,
                                           double padding, double spacing);
