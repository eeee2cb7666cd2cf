/* A bundle that imports an optional function strongly, as a plain declaration would: the
   weak-import check must refuse it. */
unsigned long CTRunDelegateGetTypeID(void);
unsigned long StrongImportProbe(void) { return CTRunDelegateGetTypeID(); }
