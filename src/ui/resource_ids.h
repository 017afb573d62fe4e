/* Resource ids shared by the resource script and the windows (C and RC syntax only). */
#ifndef BREVIX_RESOURCE_IDS_H
#define BREVIX_RESOURCE_IDS_H

#define IDI_BREVIX 1
#define IDB_GLYPH_OPEN 101
#define IDB_GLYPH_FOLDER 102
#define IDB_GLYPH_INFO 103
#define IDB_GLYPH_START 104
#define IDB_GLYPH_CANCEL 105

#endif
