/* The software peer of the quality harness: every channel of a 48 kHz
 * recording through speexdsp's preprocessor (noise suppression only), with the
 * same suppression depth the unit starts with.
 *
 *   zel-speexpeer IN.wav OUT.wav
 */
#include <sndfile.h>
#include <speex/speex_preprocess.h>

#include <stdio.h>
#include <stdlib.h>

/* 480 samples are 10 ms at 48 kHz; suppressDb is the suppression depth in dB, negative as speexdsp
   takes it. */
enum { frameSamples = 480, sampleRate = 48000, suppressDb = -20 };

static short toPcm16(float x)
{
    float v = x * 32768.0f;
    if (v > 32767.0f)
        v = 32767.0f;
    if (v < -32768.0f)
        v = -32768.0f;
    /* Clamps, then rounds half away from zero: 0.5/32768 becomes 1, and 1.0 becomes 32767 instead
       of wrapping to -32768. */
    return (short)(v < 0 ? v - 0.5f : v + 0.5f);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: zel-speexpeer IN.wav OUT.wav\n");
        return 2;
    }
    SF_INFO info = { 0 };
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (!in || info.samplerate != sampleRate) {
        fprintf(stderr, "zel-speexpeer: %s: not a readable 48 kHz file\n", argv[1]);
        return 1;
    }
    const int channels = info.channels;
    const sf_count_t frames = info.frames;
    /* The whole file is held interleaved in memory as frames × channels floats and is processed in
       place. */
    float* audio = malloc(sizeof(float) * (size_t)(frames * channels));
    short* pcm = malloc(sizeof(short) * frameSamples);
    /* Each channel gets its own preprocessor state, so each has its own noise estimate. */
    SpeexPreprocessState** states = malloc(sizeof *states * (size_t)channels);
    if (!audio || !pcm || !states || sf_readf_float(in, audio, frames) != frames) {
        fprintf(stderr, "zel-speexpeer: cannot read %s\n", argv[1]);
        return 1;
    }
    sf_close(in);

    for (int c = 0; c < channels; ++c) {
        int on = 1, off = 0, depth = suppressDb;
        states[c] = speex_preprocess_state_init(frameSamples, sampleRate);
        speex_preprocess_ctl(states[c], SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(states[c], SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &depth);
        /* With AGC and dereverberation off, only noise suppression changes the signal. */
        speex_preprocess_ctl(states[c], SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(states[c], SPEEX_PREPROCESS_SET_DEREVERB, &off);
    }
    /* Whole frames only; the tail is passed as it is. */
    for (sf_count_t start = 0; start + frameSamples <= frames; start += frameSamples)
        for (int c = 0; c < channels; ++c) {
            /* x points at channel c of the frame's first sample, and a stride of channels picks
               that channel's samples out of the interleaved buffer. */
            float* x = audio + start * channels + c;
            for (int n = 0; n < frameSamples; ++n)
                pcm[n] = toPcm16(x[n * channels]);
            /* speex_preprocess_run works in place on 16-bit samples, hence the round trip through
               pcm. */
            speex_preprocess_run(states[c], pcm);
            for (int n = 0; n < frameSamples; ++n)
                x[n * channels] = pcm[n] / 32768.0f;
        }
    for (int c = 0; c < channels; ++c)
        speex_preprocess_state_destroy(states[c]);

    /* The output keeps the rate and channel count but is written as 32-bit float WAV whatever the
       input's format. */
    SF_INFO outInfo = { .samplerate = sampleRate, .channels = channels, .format = SF_FORMAT_WAV | SF_FORMAT_FLOAT };
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &outInfo);
    /* All frames are written, including the unprocessed tail. */
    if (!out || sf_writef_float(out, audio, frames) != frames) {
        fprintf(stderr, "zel-speexpeer: cannot write %s\n", argv[2]);
        return 1;
    }
    sf_close(out);
    free(states);
    free(pcm);
    free(audio);
    return 0;
}
