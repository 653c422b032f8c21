// The vwide kernel as a circuit, to the kernel interface, for any memory read latency of 1 or
// more: each element's octet, short and unsigned short read at once, and its three results
// written at once, one element a cycle. The memories' words are their elements' widths (8, 16
// and 64 bits): the circuit extends each as its type says.
//
// FAULT 1 takes an octet as unsigned (zero-extended) in the product: wrong where it is negative.
`default_nettype none

module vwide_core #(
    parameter int LENGTH = 8,
    parameter int READ_LATENCY = 1,
    parameter int FAULT = 0,
    localparam int ADDR_WIDTH = LENGTH > 1 ? $clog2(LENGTH) : 1
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    output logic                       o_done,

    output logic                       o_octets_read_en,
    output logic      [ADDR_WIDTH-1:0] o_octets_read_addr,
    input  wire logic [7:0]            i_octets_read_data,
    output logic                       o_octets_write_en,
    output logic      [ADDR_WIDTH-1:0] o_octets_write_addr,
    output logic      [7:0]            o_octets_write_data,

    output logic                       o_shorts_read_en,
    output logic      [ADDR_WIDTH-1:0] o_shorts_read_addr,
    input  wire logic [15:0]           i_shorts_read_data,
    output logic                       o_shorts_write_en,
    output logic      [ADDR_WIDTH-1:0] o_shorts_write_addr,
    output logic      [15:0]           o_shorts_write_data,

    output logic                       o_ushorts_read_en,
    output logic      [ADDR_WIDTH-1:0] o_ushorts_read_addr,
    input  wire logic [15:0]           i_ushorts_read_data,
    output logic                       o_ushorts_write_en,
    output logic      [ADDR_WIDTH-1:0] o_ushorts_write_addr,
    output logic      [15:0]           o_ushorts_write_data,

    // The outputs are only written.
    /* verilator lint_off UNUSEDSIGNAL */
    output logic                       o_wraps_read_en,
    output logic      [ADDR_WIDTH-1:0] o_wraps_read_addr,
    input  wire logic [15:0]           i_wraps_read_data,
    output logic                       o_wraps_write_en,
    output logic      [ADDR_WIDTH-1:0] o_wraps_write_addr,
    output logic      [15:0]           o_wraps_write_data,

    output logic                       o_products_read_en,
    output logic      [ADDR_WIDTH-1:0] o_products_read_addr,
    input  wire logic [63:0]           i_products_read_data,
    output logic                       o_products_write_en,
    output logic      [ADDR_WIDTH-1:0] o_products_write_addr,
    output logic      [63:0]           o_products_write_data,

    output logic                       o_words_read_en,
    output logic      [ADDR_WIDTH-1:0] o_words_read_addr,
    input  wire logic [63:0]           i_words_read_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_words_write_en,
    output logic      [ADDR_WIDTH-1:0] o_words_write_addr,
    output logic      [63:0]           o_words_write_data
);
    logic                    busy;
    logic [ADDR_WIDTH:0]     next_index;                   // the next element to read, 0..LENGTH
    logic [READ_LATENCY-1:0] in_flight;                    // entry k: a read k + 1 cycles ago
    logic [ADDR_WIDTH-1:0]   flight_index [READ_LATENCY];  // and its element

    wire issue = busy && next_index < (ADDR_WIDTH + 1)'(LENGTH);
    wire arrives = in_flight[READ_LATENCY-1];

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            busy <= 1'b0;
            next_index <= '0;
            in_flight <= '0;
        end else begin
            if (i_start) begin
                busy <= 1'b1;
                next_index <= '0;
            end else if (o_done) begin
                busy <= 1'b0;
            end else if (issue) begin
                next_index <= next_index + 1'b1;
            end
            in_flight <= READ_LATENCY'({in_flight, issue});
        end
        flight_index[0] <= next_index[ADDR_WIDTH-1:0];
        for (int k = 1; k < READ_LATENCY; k++) flight_index[k] <= flight_index[k-1];
    end

    assign o_done = busy && !issue && in_flight == '0;

    assign o_octets_read_en = issue;
    assign o_octets_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_shorts_read_en = issue;
    assign o_shorts_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_ushorts_read_en = issue;
    assign o_ushorts_read_addr = next_index[ADDR_WIDTH-1:0];

    wire [7:0] octet = i_octets_read_data;
    wire [15:0] short = i_shorts_read_data, ushort = i_ushorts_read_data;
    wire [63:0] octet64 = FAULT == 1 ? {56'd0, octet} : {{56{octet[7]}}, octet};
    wire [63:0] short64 = {{48{short[15]}}, short};
    wire [63:0] product = octet64 * short64 * {48'd0, ushort};  // the low 64 bits: signed or not alike

    assign o_wraps_write_en = arrives;
    assign o_wraps_write_addr = flight_index[READ_LATENCY-1];
    assign o_wraps_write_data = {{8{octet[7]}}, octet} + short;
    assign o_products_write_en = arrives;
    assign o_products_write_addr = flight_index[READ_LATENCY-1];
    assign o_products_write_data = {product[47:0], 16'd0};
    assign o_words_write_en = arrives;
    assign o_words_write_addr = flight_index[READ_LATENCY-1];
    assign o_words_write_data = {ushort, short, 24'd0, octet};

    assign o_octets_write_en = 1'b0;
    assign o_octets_write_addr = '0;
    assign o_octets_write_data = '0;
    assign o_shorts_write_en = 1'b0;
    assign o_shorts_write_addr = '0;
    assign o_shorts_write_data = '0;
    assign o_ushorts_write_en = 1'b0;
    assign o_ushorts_write_addr = '0;
    assign o_ushorts_write_data = '0;
    assign o_wraps_read_en = 1'b0;
    assign o_wraps_read_addr = '0;
    assign o_products_read_en = 1'b0;
    assign o_products_read_addr = '0;
    assign o_words_read_en = 1'b0;
    assign o_words_read_addr = '0;
endmodule
