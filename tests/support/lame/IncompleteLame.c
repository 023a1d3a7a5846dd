/* A library that offers LAME's functions except lame_get_lametag_frame, for
   the test that such a LAME is refused. Nothing here is ever called. */

typedef struct Encoder Encoder;

Encoder* lame_init (void) { return 0; }
int lame_set_in_samplerate (Encoder* e, int v) { (void) e; (void) v; return 0; }
int lame_set_num_channels (Encoder* e, int v) { (void) e; (void) v; return 0; }
int lame_set_brate (Encoder* e, int v) { (void) e; (void) v; return 0; }
int lame_set_mode (Encoder* e, int v) { (void) e; (void) v; return 0; }
int lame_set_quality (Encoder* e, int v) { (void) e; (void) v; return 0; }
int lame_set_VBR (Encoder* e, int v) { (void) e; (void) v; return 0; }
int lame_set_bWriteVbrTag (Encoder* e, int v) { (void) e; (void) v; return 0; }
int lame_init_params (Encoder* e) { (void) e; return -1; }
int lame_encode_buffer_ieee_float (Encoder* e, const float* l, const float* r, int n, unsigned char* out, int size)
{
    (void) e; (void) l; (void) r; (void) n; (void) out; (void) size;
    return -1;
}
int lame_encode_flush (Encoder* e, unsigned char* out, int size) { (void) e; (void) out; (void) size; return -1; }
int lame_close (Encoder* e) { (void) e; return 0; }
