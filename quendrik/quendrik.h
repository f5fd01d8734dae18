/*
 * quendrik.h - the face animation and the settings store of the saver.
 *
 * The face is kept in whole pixels as signed 16-bit values and computed with
 * 16-bit arithmetic: every quotient truncates toward zero on its own, and a
 * result is cut to 16 bits where the 16-bit machine would cut it.
 */
#ifndef QUENDRIK_QUENDRIK_H
#define QUENDRIK_QUENDRIK_H

#include "windows.h"
#include "saver.h"

/* The 16 bits that a 16-bit register keeps of a wider intermediate result
   (the conversion to short is modular). */
inline short Trunc16(long l) { return (short)l; }

/* ---- the face record ---- */
typedef struct tagFace {
    short iToothInWidth;    /* non-zero: flat teeth, 0: pointed teeth */
    short iToothHeight;     /* tooth length unit */
    short iNumTeeth;        /* morphed with the face, never drawn */
    short iMouthXSpread;    /* distance between mouth columns */
    short iMouthHeight;     /* depth of the lower lip */
    short iMouthMod;        /* tooth spacing, 0 = no teeth */
    short iMouthModEq;      /* tooth phase */
    short iLEyeHeight;
    short iLEyeWidth;
    RECT  rLPupil;          /* relative to the left eye's box */
    short iREyeHeight;
    short iREyeWidth;
    RECT  rRPupil;          /* relative to the right eye's box */
    POINT aptNose[4];       /* top, left, bottom, right; window coordinates */
} FACE, *PFACE;

#define MOUTH_POINTS    100     /* room in the mouth outline */

extern FACE  oldF;              /* the face the morph starts from */
extern FACE  newF;              /* the face the morph goes to */
extern FACE  curF;              /* the face on screen */

extern short iCurRep;           /* glow level, 0 to 4 */
extern short iCurRepAdd;        /* glow step, -1 or +1 */
extern short iCurFace;          /* morph step, 0 to 9 */
extern short iHasRealized;      /* palette realized once */
extern HPALETTE hpal;
extern UINT  wTimer;
extern RECT  screen_rect;
extern short r;                 /* right edge of the saver window's client area */
extern short b;                 /* bottom edge */

void  InitFace(FACE *pFace);
void  InitMouth(void);
short BuildMouthOutline(const FACE *pFace, POINT *apts);
void  MoveImage(HWND hWnd);

/* ---- the configuration dialog ---- */
extern HWND hSetPassword;
extern HWND hIDOK;

void DoHelp(HWND hDlg);

#endif
