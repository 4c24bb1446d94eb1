/* Link-time stand-ins for the host libraries libmx and libmex.
 *
 * They exist only so that the linker records libmx.so and libmex.so as needed
 * libraries of the modules; at run time the host process supplies the real ones.
 * Nothing here is ever called. */
#include <stddef.h>
#include <stdbool.h>

typedef struct mxArray_tag mxArray;

#ifdef STUB_MX
size_t mxGetM(const mxArray* a) { (void)a; return 0; }
size_t mxGetN(const mxArray* a) { (void)a; return 0; }
size_t mxGetNumberOfElements(const mxArray* a) { (void)a; return 0; }
double* mxGetPr(const mxArray* a) { (void)a; return NULL; }
double mxGetScalar(const mxArray* a) { (void)a; return 0.0; }
bool mxIsDouble(const mxArray* a) { (void)a; return false; }
bool mxIsComplex(const mxArray* a) { (void)a; return false; }
bool mxIsSparse(const mxArray* a) { (void)a; return false; }
mxArray* mxCreateDoubleMatrix_730(size_t m, size_t n, int c) { (void)m; (void)n; (void)c; return NULL; }
#endif

#ifdef STUB_MEX
void mexErrMsgTxt(const char* message) { (void)message; }
#endif
