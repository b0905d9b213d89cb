// Forced inlining keeps calls out of the interpreter's hot path. Sanitizer and fuzz builds turn
// it off: the sanitizers take many minutes over an interpreter inlined into each of the passes'
// loops, and those builds look for what the code does, not for how fast it does it.
#pragma once

#ifdef VMU_NO_FORCED_INLINE
#define VMU_ALWAYS_INLINE inline
#else
#define VMU_ALWAYS_INLINE [[gnu::always_inline]] inline
#endif
