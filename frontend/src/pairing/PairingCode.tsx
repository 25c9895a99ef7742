// A pairing code as a phone takes it: the link as a QR code, the code itself
// with its expiry, and the address the link points at.
import { Typography } from 'antd';
import { QRCodeSVG } from 'qrcode.react';
import { resolveApiBase, type PairOffer } from '../api/client';
import { pairingBase, pairingLink } from './link';

const { Paragraph, Text } = Typography;

function timeOfDay(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleTimeString();
}

export function PairingCode({ offer }: { offer: PairOffer }) {
  const apiBase = resolveApiBase();
  const origin = window.location.origin;
  return (
    <div className="corvela-pairing-code">
      <div className="corvela-qr-box">
        {/* The generator picks the segment modes, the smallest version that fits, the
            highest error correction that still fits it and the best mask. */}
        <QRCodeSVG
          value={pairingLink(offer, apiBase, origin)}
          size={196}
          level="L"
          boostLevel
          marginSize={0}
          bgColor="#ffffff"
          fgColor="#000000"
          title="pairing link"
        />
      </div>
      <Paragraph>
        Code <Text code>{offer.code}</Text>, expires {timeOfDay(offer.expires_at)}. It works once.
      </Paragraph>
      <Paragraph type="secondary">
        Points at <Text code>{pairingBase(offer, apiBase, origin)}</Text>
        {!offer.public_url &&
          ' — this page’s own origin, because CORVELA_PUBLIC_URL is not set on the server. A phone off this network will not reach it.'}
      </Paragraph>
    </div>
  );
}
