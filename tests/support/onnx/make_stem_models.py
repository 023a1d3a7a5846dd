"""Writes small stand-ins for the htdemucs stem models with Debian's onnx:
each source output is a fixed gain times the model's input plus a fixed tag,
in either exported form.

    make_stem_models.py FOLDER

writes into FOLDER:
  three.onnx       three inputs (spec_real, spec_imag, audio), 4 sources, gains
  two.onnx         two inputs (waveform, four-plane spectrum), 4 sources, gains
  three6.onnx      the three-input form with 6 sources
  tagged3.onnx     three inputs, outputs tagged 100 * source + 10 * channel + part
  tagged2.onnx     two inputs, outputs tagged 100 * source + 10 * plane (+ 5 on the waveform)
  wrongnames.onnx  three inputs named otherwise
  oneinput.onnx    one input, one output
  mismatch.onnx    two inputs, three outputs
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

GAINS4 = [0.5, 1.0, 2.0, -1.5]
GAINS6 = [0.5, 1.0, 2.0, -1.5, 0.25, 3.0]


def source_output(graph_nodes, inits, name, input_name, in_rank, gains, tags):
    """out = Unsqueeze(input, 1) * gains + tags, with gains [1, S, 1...] and
    tags [1, S, C, 1...] broadcast over the trailing axes."""
    s = len(gains)
    axes = name + "_axes"
    inits.append(numpy_helper.from_array(np.array([1], dtype=np.int64), axes))
    gain = np.array(gains, dtype=np.float32).reshape([1, s] + [1] * (in_rank - 1))
    inits.append(numpy_helper.from_array(gain, name + "_gain"))
    inits.append(numpy_helper.from_array(tags.astype(np.float32), name + "_tag"))
    graph_nodes.append(helper.make_node("Unsqueeze", [input_name, axes], [name + "_u"]))
    graph_nodes.append(helper.make_node("Mul", [name + "_u", name + "_gain"], [name + "_m"]))
    graph_nodes.append(helper.make_node("Add", [name + "_m", name + "_tag"], [name]))


def save(folder, file_name, nodes, inits, inputs, outputs):
    graph = helper.make_graph(nodes, "stems", inputs, outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.save(model, os.path.join(folder, file_name))


def three_input(folder, file_name, gains, tagged=False, names=("spec_real", "spec_imag", "audio")):
    s = len(gains)
    g = [0.0] * s if tagged else gains
    nodes, inits = [], []

    def tags(part, channels, rank):
        t = np.zeros([1, s, channels] + [1] * (rank - 2))
        if tagged:
            for j in range(s):
                for c in range(channels):
                    t[0, j, c] = 100 * j + 10 * c + part
        return t

    source_output(nodes, inits, "out_spec_real", names[0], 4, g, tags(1, 2, 4))
    source_output(nodes, inits, "out_spec_imag", names[1], 4, g, tags(2, 2, 4))
    source_output(nodes, inits, "out_wave", names[2], 3, g, tags(3, 2, 3))
    inputs = [helper.make_tensor_value_info(names[0], TensorProto.FLOAT, [1, 2, 2048, 336]),
              helper.make_tensor_value_info(names[1], TensorProto.FLOAT, [1, 2, 2048, 336]),
              helper.make_tensor_value_info(names[2], TensorProto.FLOAT, [1, 2, 343980])]
    outputs = [helper.make_tensor_value_info("out_spec_real", TensorProto.FLOAT, None),
               helper.make_tensor_value_info("out_wave", TensorProto.FLOAT, None),
               helper.make_tensor_value_info("out_spec_imag", TensorProto.FLOAT, None)]
    save(folder, file_name, nodes, inits, inputs, outputs)


def two_input(folder, file_name, gains, tagged=False, outputs_count=2):
    s = len(gains)
    g = [0.0] * s if tagged else gains
    nodes, inits = [], []
    wave_tag = np.zeros([1, s, 2, 1])
    spec_tag = np.zeros([1, s, 4, 1, 1])
    if tagged:
        for j in range(s):
            for c in range(2):
                wave_tag[0, j, c] = 100 * j + 10 * c + 5
            for p in range(4):
                spec_tag[0, j, p] = 100 * j + 10 * p
    source_output(nodes, inits, "wave_out", "mix", 3, g, wave_tag)
    source_output(nodes, inits, "spec_out", "spec", 4, g, spec_tag)
    inputs = [helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, 343980]),
              helper.make_tensor_value_info("spec", TensorProto.FLOAT, [1, 4, 2048, 336])]
    outputs = [helper.make_tensor_value_info("spec_out", TensorProto.FLOAT, None),
               helper.make_tensor_value_info("wave_out", TensorProto.FLOAT, None)]
    if outputs_count == 3:
        nodes.append(helper.make_node("Identity", ["wave_out"], ["extra"]))
        outputs.append(helper.make_tensor_value_info("extra", TensorProto.FLOAT, None))
    save(folder, file_name, nodes, inits, inputs, outputs)


def one_input(folder, file_name):
    nodes = [helper.make_node("Identity", ["mix"], ["out"])]
    save(folder, file_name, nodes, [],
         [helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, 343980])],
         [helper.make_tensor_value_info("out", TensorProto.FLOAT, None)])


def main():
    folder = sys.argv[1]
    three_input(folder, "three.onnx", GAINS4)
    two_input(folder, "two.onnx", GAINS4)
    three_input(folder, "three6.onnx", GAINS6)
    three_input(folder, "tagged3.onnx", GAINS4, tagged=True)
    two_input(folder, "tagged2.onnx", GAINS4, tagged=True)
    three_input(folder, "wrongnames.onnx", GAINS4, names=("real", "imag", "audio"))
    one_input(folder, "oneinput.onnx")
    two_input(folder, "mismatch.onnx", GAINS4, outputs_count=3)


if __name__ == "__main__":
    main()
